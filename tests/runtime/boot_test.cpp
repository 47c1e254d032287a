#include "runtime/boot.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/scan.h"
#include "runtime/security_hooks.h"
#include "support/eval_world.h"

namespace {

using namespace test_support;

class SectionLines : public EvalWorld {
protected:
    // The section's text scanned as the boot block is, with its line breaks.
    Series* section(const char* text) {
        const Value block = *scan_source(text);
        save_value(block);
        kept_++;
        return series_of(block);
    }
    uint32_t kept_ = 0;
    void TearDown() override {
        restore_protect_depth(protect_depth() - kept_);
        EvalWorld::TearDown();
    }
};

// The file level that the start-up hooks keep, as the host's policy would.
uint16_t hooked_file_level;
uint16_t hooked_allow_all() {
    const uint16_t before = hooked_file_level;
    hooked_file_level = 0x111;
    return before;
}
void hooked_set_file_level(uint16_t level) { hooked_file_level = level; }

Value* test_file_level(Value*, Cursor&) {
    set_integer(*result_value, hooked_file_level);
    return result_value;
}

struct StartupCase {
    const char* name;
    uint32_t flags;          // the options record's flags
    uint16_t file_before;    // the file level before the start-up script
    int32_t seen;            // the file level the script sees
    uint16_t file_after;
};

const StartupCase startup_cases[] = {
    {"without command-line levels the script's own policy stays", 0, 0x222, 0x111, 0x111},
    {"command-line levels get their file level back", OPT_SECURITY_GIVEN, 0x222, 0x111, 0x222},
    {"a command-line allow is allow after", OPT_SECURITY_GIVEN, 0x111, 0x111, 0x111},
};

TEST_F(SectionLines, StartupScriptRunsWithFileAccessAllowed) {
    native("file-level", "", test_file_level);
    const BootState saved_boot = boot;
    const SecurityBootHooks saved_hooks = security_boot_hooks;
    security_boot_hooks = SecurityBootHooks{nullptr, hooked_allow_all, hooked_set_file_level};
    for (const StartupCase& c : startup_cases) {
        boot.flags = c.flags;
        hooked_file_level = c.file_before;
        run_startup_script(section("sa: file-level"));
        EXPECT_EQ(show(get_global("sa")), std::to_string(c.seen)) << c.name;
        EXPECT_EQ(hooked_file_level, c.file_after) << c.name;
        EXPECT_TRUE(boot.flags & OPT_STARTUP_FILE_ALLOW) << c.name << ": the allowance is recorded";
    }
    boot = saved_boot;
    security_boot_hooks = saved_hooks;
}

}  // namespace
