// The policy half of security: settings applied, shown and consulted, on
// real directories and links. Every case starts from "allow everything", so
// no change needs a person's permission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "host/security.h"
#include "host/security_check.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "support/molded_cases.h"

namespace {

using test_support::molded;

struct PolicyScope {
    const SecurityPolicy saved_policy = security_policy;
    const PathRules saved_paths = security_paths;
    PolicyScope() { init_security({}); }
    ~PolicyScope() {
        security_policy = saved_policy;
        security_paths = saved_paths;
    }
};

// Applies settings given as text; answers the error number, 0 when none.
int apply(const std::string& text) {
    const uint32_t depth = protect_depth();
    const Value block = *scan_source(text.c_str());
    save_value(block);
    int code = 0;
    try {
        set_security(block);
    } catch (const ScriptError& e) {
        code = static_cast<int>(e.error.w3);
    }
    restore_protect_depth(depth);
    return code;
}

std::string settings() {
    GcHold hold;
    return molded(security_settings_block());
}

// A fresh directory of the test's own; links are made inside it.
std::string temp_dir(const char* name) {
    std::string path = testing::TempDir() + "vanto_secure_" + std::to_string(getpid()) + "_" + name;
    mkdir(path.c_str(), 0700);
    char* real = realpath(path.c_str(), nullptr);
    path = real;
    free(real);
    return path;
}

TEST(SecurityPolicy, MergingKeepsTheNibblesThatAreZero) {
    EXPECT_EQ(merge_security_level(0x222, 0x001), 0x221);
    EXPECT_EQ(merge_security_level(0x321, 0x400), 0x421);
    EXPECT_EQ(merge_security_level(0x123, 0x000), 0x123);
    EXPECT_EQ(merge_security_level(0x123, 0x444), 0x444);
}

TEST(SecurityPolicy, SettingsShowLevelsAsWordsOrSelectorBlocks) {
    PolicyScope scope;
    EXPECT_EQ(apply("net ask file ask file [allow read] %/d/e/ [allow all] library throw"), 0);
    EXPECT_EQ(settings(),
              "[net ask library throw shell allow registry allow file [allow read ask write ask execute] %/d/e allow]");
    EXPECT_EQ(apply("shell quit registry throw"), 0);
    EXPECT_EQ(settings(), "[net ask library throw shell quit registry throw file [allow read ask write ask execute]]")
        << "a block's rules replace the old ones";
}

struct LevelCase {
    const char* name;
    const char* path;  // below the test's directory
    uint8_t read, write;
};

TEST(SecurityPolicy, RulesCoverTheirPathAndWhatLiesBelow) {
    PolicyScope scope;
    const std::string d = temp_dir("rules");
    ASSERT_EQ(apply("file throw %" + d + "/d [allow read] %" + d + "/n [allow all] %" + d +
                    "/n/in [throw read] %" + d + "/Pub [allow all]"),
              0);
    const LevelCase cases[] = {
        {"below a read rule: reads pass, writes keep the default", "/d/x/y", 1, 3},
        {"the rule's own path", "/d", 1, 3},
        {"a longer name is not below it", "/dx", 3, 3},
        {"the later of two nested rules wins", "/n/in/f", 3, 1},
        {"the outer rule beside the inner one", "/n/out", 1, 1},
        {"dot segments are cleaned first", "/n/in/../f", 1, 1},
        {"names compare case-sensitively", "/pub/f", 3, 3},
    };
    for (const LevelCase& c : cases) {
        const uint16_t level = file_access_level(d + c.path);
        EXPECT_EQ(read_level(level), c.read) << c.name;
        EXPECT_EQ(write_level(level), c.write) << c.name;
    }
}

TEST(SecurityPolicy, TheRootRuleCoversEveryPath) {
    PolicyScope scope;
    ASSERT_EQ(apply("file throw %/ [allow read]"), 0);
    EXPECT_EQ(read_level(file_access_level("/etc/passwd")), 1);
    EXPECT_EQ(write_level(file_access_level("/etc/passwd")), 3);
    EXPECT_EQ(settings(), "[net allow library allow shell allow registry allow file throw %/ [allow read throw write throw execute]]");
}

TEST(SecurityPolicy, ALinkMeetsTheLevelOfWhereItLeads) {
    PolicyScope scope;
    const std::string open = temp_dir("open"), closed = temp_dir("closed");
    symlink(closed.c_str(), (open + "/out").c_str());
    symlink(open.c_str(), (closed + "/in").c_str());
    ASSERT_EQ(apply("file ask %" + open + " [allow all] %" + closed + " [throw all]"), 0);
    EXPECT_EQ(write_level(file_access_level(open + "/out/new-file")), 3) << "a link out of the allowed directory";
    EXPECT_EQ(write_level(file_access_level(closed + "/in/f")), 3) << "the path as written counts too";
    EXPECT_EQ(write_level(file_access_level(open + "/plain")), 1);
    unlink((open + "/out").c_str());
    unlink((closed + "/in").c_str());
}

TEST(SecurityPolicy, ALinkedRuleIsResolvedLikeThePath) {
    PolicyScope scope;
    const std::string real = temp_dir("real"), via = temp_dir("via");
    symlink(real.c_str(), (via + "/link").c_str());
    ASSERT_EQ(apply("file throw %" + via + "/link [allow all]"), 0);
    EXPECT_EQ(write_level(file_access_level(via + "/link/f")), 1);
    EXPECT_EQ(write_level(file_access_level(real + "/f")), 3) << "the rule names the link, not its target";
    unlink((via + "/link").c_str());
}

struct LinkRuleCase {
    const char* name;
    const char* rule;  // below the allowed folder
    bool lowers;
};

// Under a rule that allows one folder, a rule for a link inside it is judged
// by where the link leads.
TEST(SecurityPolicy, ARuleForALinkOutOfTheAllowedFolderLowers) {
    PolicyScope scope;
    const std::string sb = temp_dir("sb"), outside = temp_dir("outside");
    mkdir((sb + "/sub").c_str(), 0700);
    const std::string out_name = outside.substr(outside.rfind('/') + 1);
    symlink(("../" + out_name).c_str(), (sb + "/dirlink").c_str());
    symlink("sub", (sb + "/inlink").c_str());
    symlink(("../" + out_name + "/secret.txt").c_str(), (sb + "/filelink").c_str());
    ASSERT_EQ(apply("file throw %" + sb + " allow"), 0);
    const LinkRuleCase cases[] = {
        {"a link to a folder outside", "/dirlink", true},
        {"a link to a file outside", "/filelink", true},
        {"a real folder inside", "/sub", false},
        {"a link that stays inside", "/inlink", false},
    };
    for (const LinkRuleCase& c : cases) {
        const PathRules rules{{sb, FILE_ALLOW_ALL}, {sb + c.rule, FILE_ALLOW_ALL}};
        EXPECT_EQ(lowers_security(packed_level(LEVEL_THROW), rules), c.lowers) << c.name;
    }
    for (const char* link : {"/dirlink", "/inlink", "/filelink"}) unlink((sb + link).c_str());
    rmdir((sb + "/sub").c_str());
}

struct BadPolicy {
    const char* name;
    const char* text;
    int error;
};

TEST(SecurityPolicy, ABadPolicyFailsAndChangesNothing) {
    PolicyScope scope;
    ASSERT_EQ(apply("net ask file [ask write]"), 0);
    const std::string before = settings();
    const BadPolicy cases[] = {
        {"an odd element at the end", "net ask shell", ERR_INVALID_ARG},
        {"an unknown level", "net maybe", ERR_INVALID_ARG},
        {"an unknown key", "disk allow", ERR_INVALID_ARG},
        {"a selector where a level stands", "file [read allow]", ERR_INVALID_ARG},
        {"a level without its selector", "file [allow read ask]", ERR_NO_OP_ARG},
        {"a wrong selector", "file [allow everything]", ERR_INVALID_ARG},
        {"a value that is no word or block", "net 1", ERR_INVALID_ARG},
        {"a failure after good pairs", "net throw shell throw library 7", ERR_INVALID_ARG},
    };
    for (const BadPolicy& c : cases) {
        EXPECT_EQ(apply(c.text), c.error) << c.name;
        EXPECT_EQ(settings(), before) << c.name;
    }
}

TEST(SecurityPolicy, WordsSetNetAndTheFileDefault) {
    PolicyScope scope;
    ASSERT_EQ(apply("shell throw %/x [allow all]"), 0);
    const uint32_t depth = protect_depth();
    const Value throw_word = *scan_source("throw");
    save_value(throw_word);
    set_security(*block_at(series_of(throw_word), 0));
    EXPECT_EQ(settings(), "[net throw library allow shell throw registry allow file throw]") << "the rules go";
    const Value query = *scan_source("query");
    save_value(query);
    EXPECT_EQ(molded(set_security(*block_at(series_of(query), 0))), settings());
    restore_protect_depth(depth);
}

TEST(SecurityPolicy, ReapplyingTheSettingsBlockChangesNothing) {
    PolicyScope scope;
    std::mt19937 random(1234);
    const char* levels[] = {"allow", "ask", "throw", "quit"};
    const char* selectors[] = {"read", "write", "execute", "all"};
    const char* keys[] = {"net", "library", "shell", "registry", "file", "%/a", "%/a/b", "%/c/", "%/"};
    auto level_value = [&] {
        if (random() % 2) return std::string(levels[random() % 4]);
        std::string block = "[";
        for (uint32_t n = random() % 3 + 1; n > 0; n--)
            block += std::string(levels[random() % 4]) + " " + selectors[random() % 4] + " ";
        return block + "]";
    };
    for (int round = 0; round < 200; round++) {
        init_security({});
        std::string text;
        for (uint32_t n = random() % 8; n > 0; n--) text += std::string(keys[random() % 9]) + " " + level_value() + " ";
        ASSERT_EQ(apply(text), 0) << text;
        const std::string shown = settings();
        const SecurityPolicy policy = security_policy;
        ASSERT_EQ(apply(shown.substr(1, shown.size() - 2)), 0) << shown;
        EXPECT_EQ(settings(), shown) << "from: " << text;
        EXPECT_EQ(security_policy.file, policy.file) << text;
    }
}

TEST(SecurityCheck, ThrowRaisesTheSecurityErrorAndAllowPasses) {
    PolicyScope scope;
    const uint32_t depth = protect_depth();
    const Value target = *scan_source("%/some/file");
    save_value(target);
    const Value path = *block_at(series_of(target), 0);
    EXPECT_NO_THROW(check_security(SECURITY_WRITE, SECURE_FILE, path));
    ASSERT_EQ(apply("file [allow read throw write] shell throw"), 0);
    EXPECT_NO_THROW(check_security(SECURITY_READ, SECURE_FILE, path));
    int code = 0;
    try {
        check_security(SECURITY_DELETE, SECURE_FILE, path);
    } catch (const ScriptError& e) {
        code = static_cast<int>(e.error.w3);
    }
    EXPECT_EQ(code, ERR_SECURITY) << "every kind but reading meets the write level";
    code = 0;
    try {
        check_security(SECURITY_SHELL, SECURE_SHELL, path);
    } catch (const ScriptError& e) {
        code = static_cast<int>(e.error.w3);
    }
    EXPECT_EQ(code, ERR_SECURITY);
    EXPECT_NO_THROW(check_security(SECURITY_WRITE, SECURE_NET, path));
    restore_protect_depth(depth);
}

}  // namespace
