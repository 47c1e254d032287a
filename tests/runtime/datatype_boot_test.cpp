/*
 * Boots the datatypes from small spec blocks and checks the global words, tests, operators and
 * tables that come out. Each boot runs in the child process of an exit test: a clean run ends with
 * 0, a failed check with 1, and a boot that gives up with 100 and an error number on stderr. The
 * spec text is generated, because action numbers follow from the order of the specs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"
#include "support/block_builder.h"

namespace {

// The boot step makes global words once per process, so each check runs in
// a process of its own and reports by its exit code.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    // Leaves at once without running exit handlers or destructors, which a forked test process
    // should not run twice.
    std::_Exit(1);
}

Value block_of(const std::string& text) {
    Value v;
    set_series(v, T_BLOCK, series_id(test_support::BlockBuilder(text.c_str()).build()));
    // Protected and never released: the callers run in a process that ends right after its checks.
    save_value(v);
    return v;
}

// Actions a1 .. a20, then negate as action 21, then an operator made from a1.
std::string action_specs(int extra) {
    std::string text;
    // These twenty fillers put negate at number 21. Adding or removing one shifts its number and
    // breaks the checks on A_NEGATE.
    for (int i = 1; i <= 20; ++i) text += "a" + std::to_string(i) + ": action [value1 value2] ";
    text += "negate: action [number] ";
    // Extra actions come after negate, so the total is 21 + extra and negate keeps its number.
    for (int i = 0; i < extra; ++i) text += "x" + std::to_string(i) + ": action [value] ";
    // The infix entry names a1, so it has to follow that action's spec.
    return text + "infix \"+\" 'a1";
}

const Value* global(const char* name) { return find_global_value(intern_symbol(name)); }

void boot_and_check() {
    const Value specs = block_of(action_specs(0));
    // A set-word first, then two plain words, to see what each position yields.
    const Value words = block_of("set-marker: event clipboard");
    init_datatypes(&specs, &words);
    for (uint8_t n = 0; n < T_MAX; ++n) {
        const std::string name = std::string(datatype_name_table[n]) + "!";
        // Compares canonical symbols, so the spelling's case does not matter.
        if (canonical_symbol(word_symbol(*global_word_at(n))) != canonical_symbol(intern_symbol(name.c_str())))
            fail("global word " + std::to_string(n) + " is not " + name);
        const Value* v = global(name.c_str());
        if (v->type != T_DATATYPE || datatype_of(*v) != n) fail(name + " does not hold its datatype");
    }
    // The global must keep the bounds of its pseudo-type, not just its datatype number.
    if (datatype_low(*global("series!")) != T_STRING || datatype_high(*global("series!")) != T_LIST)
        fail("series! lost its range");
    const Value* test = global("integer?");
    if (!test || test->type != T_ACTION || action_number(*test) != A_TYPE_TEST) fail("integer? is no type test");
    // The lookup must find nothing: no test is made for this type.
    if (global("symbol?")) fail("symbol? was made");
    if (!global("any-block?")) fail("pseudo-types have no tests");
    const Value* plus = global("+");
    if (!plus || plus->type != T_OP || action_number(*plus) != 1) fail("+ is not the operator of action 1");
    if (negate_action->type != T_ACTION || action_number(*negate_action) != A_NEGATE) fail("negate_action not kept");
    if (canonical_symbol(action_name_table[A_NEGATE]) != canonical_symbol(intern_symbol("negate")))
        fail("action 21 is not named negate");
    if (canonical_symbol(action_name_table[74]) != canonical_symbol(intern_symbol("get-sub-port")))
        fail("port command 74 is not named get-sub-port");
    // The set-word at position 0 leaves a zero there but still takes up its place, so clipboard
    // stays at 2.
    if (boot_word_symbols[0] != 0 || boot_word_symbols[2] != intern_symbol("clipboard"))
        fail("boot words are not by position");
    const Value* types = global("datatypes");
    if (!types || types->type != T_BLOCK || series_of(*types)->tail != T_MAX) fail("datatypes is not a block of 54");
    if (base_object == 0 || frame_words(base_object)->tail != 1) fail("base_object is not an object of only self");
    std::_Exit(0);
}

void boot_with(const std::string& specs_text) {
    const Value specs = block_of(specs_text);
    // The second argument is null here, so the boot has to work without a block of words.
    init_datatypes(&specs, nullptr);
    std::_Exit(0);
}

// A raised error would be reported as an exception: name its number instead.
void reporting(void (*check)()) {
    try {
        check();
    } catch (const ScriptError& e) {
        fail("raised error " + std::to_string(error_code(e.error)));
    }
}

TEST(DatatypeBoot, MakesTheTypeWorld) { EXPECT_EXIT(reporting(boot_and_check), testing::ExitedWithCode(0), ""); }

TEST(DatatypeBoot, ActionsStopBeforeThePortCommands) {
    // 21 + 43 = 64 actions are the most that fit. With 44 extra there are 65, and the boot ends
    // with #408.
    EXPECT_EXIT(boot_with(action_specs(43)), testing::ExitedWithCode(0), "") << "64 actions fit";
    EXPECT_EXIT(boot_with(action_specs(44)), testing::ExitedWithCode(100), "#408");
}

TEST(DatatypeBoot, InfixNeedsAGlobalName) {
    // The action a exists, so the only thing missing is a global word for the infix name.
    EXPECT_EXIT(boot_with("a: action [x] infix \"no-such-word\" 'a"), testing::ExitedWithCode(100), "#407");
}

}  // namespace
