/*
 * Table tests of logic! values: run_cases takes rows of a name, an action, its arguments and the
 * expected answer or error code. The seed test calls run_action itself, because it looks at
 * random_state between the calls.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include "runtime/random.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// None acts as false for or, yet false and none are not equal. An integer is merely unequal, but
// and refuses it with 304.
TEST(Logic, Actions) {
    run_cases({
        {"and", A_AND, {L(true), L(false)}, gives(L(false))},
        {"or with none", A_OR, {L(false), N()}, gives(L(false))},
        {"xor", A_XOR, {L(true), L(false)}, gives(L(true))},
        {"and an integer cannot combine", A_AND, {L(true), I(1)}, fails(304)},
        {"equal", A_EQUAL, {L(true), L(true)}, gives(L(true))},
        {"none is not false", A_EQUAL, {L(false), N()}, gives(L(false))},
        {"not-equal to integer", A_NOT_EQUAL, {L(false), I(0)}, gives(L(true))},
        {"complement", A_COMPLEMENT, {L(true)}, gives(L(false))},
        {"greater is not served", A_GREATER, {L(true), L(false)}, fails(312)},
        {"minimum is not served", A_MINIMUM, {L(true), L(false)}, fails(312)},
    });
}

// None and a zero integer or decimal become false; text and money become true, even "false" and 0.
TEST(Logic, Conversions) {
    run_cases({
        {"none is false", A_TO, {T(T_LOGIC), N()}, gives(L(false))},
        {"false stays false", A_TO, {T(T_LOGIC), L(false)}, gives(L(false))},
        {"integer 0 is false", A_TO, {T(T_LOGIC), I(0)}, gives(L(false))},
        {"integer 2 is true", A_TO, {T(T_LOGIC), I(2)}, gives(L(true))},
        {"decimal 0.0 is false", A_MAKE, {T(T_LOGIC), D(0.0)}, gives(L(false))},
        {"the text false is true", A_TO, {T(T_LOGIC), Str("false")}, gives(L(true))},
        {"money 0 is true", A_TO, {T(T_LOGIC), M(0)}, gives(L(true))},
    });
}

// With true as second argument, random on false resets the generator and answers unset.
TEST(Logic, RandomSeedFalseRestoresTheStart) {
    init_datatype_table();
    const uint32_t saved = random_state;
    EXPECT_EQ(run_action(A_RANDOM, {L(false), L(true)}).value.type, T_UNSET);
    EXPECT_EQ(random_state, RANDOM_START);
    const uint32_t first = random_number(false);
    run_action(A_RANDOM, {L(false), L(true)});
    EXPECT_EQ(random_number(false), first) << "the sequence did not restart";
    const Outcome draw = run_action(A_RANDOM, {L(true)});
    EXPECT_EQ(draw.value.type, T_LOGIC);
    // Puts the state back, so later tests are not affected by the reset.
    set_random_seed(saved);
}

}  // namespace
