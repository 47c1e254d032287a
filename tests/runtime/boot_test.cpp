#include "runtime/boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/natives/words.h"
#include "runtime/scan.h"
#include "runtime/security_hooks.h"
#include "support/eval_world.h"

namespace {

using namespace test_support;

Value* test_not_built(Value*, Cursor&) { raise_error(ERR_FEATURE_NA); }
Value* test_cannot_use(Value*, Cursor&) { raise_error(ERR_CANNOT_USE); }
Value* test_zero_divide(Value*, Cursor&) { raise_error(ERR_ZERO_DIVIDE); }

class SectionLines : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        native("not-built", "value", test_not_built);
        native("cannot-use", "value", test_cannot_use);
        native("zero-divide", "", test_zero_divide);
        native("get", "word [any-word! object! none!] /any", native_get);
        for (const char* name : {"sa", "sb", "sc"}) set_global(name, *unset_value);
    }
    // The section's text scanned as the boot block is, with its line breaks.
    Series* section(const char* text) {
        const Value block = *scan_source(text);
        save_value(block);
        kept_++;
        return series_of(block);
    }
    std::string skipped_text(const std::vector<Value>& cells) {
        std::string out;
        for (const Value& v : cells) out += (out.empty() ? "" : " ") + show(v);
        return out;
    }
    uint32_t kept_ = 0;
    void TearDown() override {
        restore_protect_depth(protect_depth() - kept_);
        EvalWorld::TearDown();
    }
};

struct LineCase {
    const char* name;
    const char* section;
    const char* skipped;   // the cells passed over, as show() writes them
    const char* values;    // sa sb sc afterwards
};

const LineCase line_cases[] = {
    {"a missing native's line is passed over", "sa: 1\nnot-built 2\nsb: 3", "not-built 2", "[1 3 unset]"},
    {"the line after a whole failed expression still runs", "not-built [x]\nsa: 1\nsb: 2", "not-built [x]",
     "[1 2 unset]"},
    {"the rest of a failed line goes with it", "sa: 1 not-built 2 sb: 2\nsc: 3", "not-built 2 sb: 2",
     "[1 unset 3]"},
    {"a failure inside the arguments of a longer line", "sa: not-built 1 + 2 sb: 4\nsc: 5",
     "sa: not-built 1 + 2 sb: 4", "[unset unset 5]"},
    {"an action that a datatype does not serve", "cannot-use 1\nsa: 1", "cannot-use 1", "[1 unset unset]"},
    {"a word without a value", "sa: words-never-set-in-a-section\nsb: 1", "sa: words-never-set-in-a-section",
     "[unset 1 unset]"},
};

TEST_F(SectionLines, MissingPiecesArePassedOverLineByLine) {
    for (const LineCase& c : line_cases) {
        for (const char* name : {"sa", "sb", "sc"}) set_global(name, *unset_value);
        std::vector<Value> skipped;
        run_section_lines(section(c.section), &skipped);
        EXPECT_EQ(skipped_text(skipped), c.skipped) << c.name;
        EXPECT_EQ(show(run("reduce [get/any 'sa get/any 'sb get/any 'sc]")), c.values) << c.name;
    }
}

TEST_F(SectionLines, OtherErrorsEndTheSection) {
    Series* s = section("sa: 1\nzero-divide\nsb: 2");
    const CatchState saved = CatchState::save();
    int code = -1;
    try {
        run_section_lines(s);
    } catch (const ScriptError& e) {
        saved.restore();
        code = error_code(e.error);
    }
    EXPECT_EQ(code, ERR_ZERO_DIVIDE);
    EXPECT_EQ(show(get_global("sb")), "unset") << "nothing after the error ran";
}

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
