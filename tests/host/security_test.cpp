#include "host/security.h"

#include <gtest/gtest.h>

namespace {

struct InitCase {
    const char* name;
    SecurityLevels given;
    SecurityPolicy expected;
};

const InitCase init_cases[] = {
    {"nothing given: everything allows", {}, {1, 1, 1, 1, 0x111}},
    {"-s: net and file allow", {1, 0, 0, 0x111}, {1, 1, 1, 1, 0x111}},
    {"+s: net and file ask", {2, 0, 0, 0x222}, {2, 1, 1, 1, 0x222}},
    {"--secure-cmd: shell and library ask", {0, 2, 2, 0}, {1, 2, 2, 1, 0x111}},
    {"--secure quit: every category given", {4, 4, 4, 0x444}, {4, 4, 4, 1, 0x444}},
};

TEST(Security, CommandLineLevelsTakeTheirPlaces) {
    const SecurityPolicy saved = security_policy;
    for (const InitCase& c : init_cases) {
        security_policy.registry = 3;
        init_security(c.given);
        const SecurityPolicy& p = security_policy;
        EXPECT_EQ(p.net, c.expected.net) << c.name;
        EXPECT_EQ(p.library, c.expected.library) << c.name;
        EXPECT_EQ(p.shell, c.expected.shell) << c.name;
        EXPECT_EQ(p.registry, c.expected.registry) << c.name << ": the registry starts at allow";
        EXPECT_EQ(p.file, c.expected.file) << c.name;
    }
    security_policy = saved;
}

TEST(Security, AllowAllFilesTouchesOnlyTheFileDefault) {
    const SecurityPolicy saved = security_policy;
    init_security({2, 3, 4, 0x234});
    allow_all_files();
    EXPECT_EQ(security_policy.file, FILE_ALLOW_ALL);
    EXPECT_EQ(security_policy.net, 2);
    EXPECT_EQ(security_policy.library, 3);
    EXPECT_EQ(security_policy.shell, 4);
    security_policy = saved;
}

}  // namespace
