/*
 * Checks what actions give for char values: arithmetic, comparison, tests, conversion and random
 * draws. Most checks are table rows of a name, an action, its arguments and either the value it
 * gives or the error code it fails with, all handed to run_cases. The two random tests call
 * run_action directly, because they look at a range or at the generator state instead of one fixed
 * result. Both put the global random state back at the end, so that later tests don't depend on
 * them.
 */
#include "runtime/types/pair_tuple.h"

#include <gtest/gtest.h>

#include "runtime/random.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// Results keep only the low byte: 'a' is 97, and 97 + 769 = 866, which is 98 or 'b' after dropping
// 3 * 256. Decimals are truncated toward zero before use, so dividing by 0.9 is a division by zero
// (400), and 1e20 fits no integer (401). Subtracting a char is the odd case: it gives an integer,
// yet still wraps, so 'a' - 'b' is 255 and not -1.
TEST(Char, ArithmeticWraps) {
    run_cases({
        {"add", A_ADD, {C('a'), I(1)}, gives(C('b'))},
        {"255 plus 1 is 0", A_ADD, {C(255), I(1)}, gives(C(0))},
        {"add a large integer keeps the low byte", A_ADD, {C('a'), I(256 * 3 + 1)}, gives(C('b'))},
        {"add a negative integer", A_ADD, {C(0), I(-1)}, gives(C(255))},
        {"add the most negative integer", A_ADD, {C(1), I(INT32_MIN)}, gives(C(1))},
        {"add a decimal truncated", A_ADD, {C('a'), D(1.9)}, gives(C('b'))},
        {"add a negative decimal truncated toward zero", A_ADD, {C('b'), D(-1.9)}, gives(C('a'))},
        {"add a decimal too large to hold", A_ADD, {C('a'), D(1e20)}, fails(401)},
        {"subtract an integer gives a char", A_SUBTRACT, {C(0), I(1)}, gives(C(255))},
        {"subtract a char gives an integer", A_SUBTRACT, {C('b'), C('a')}, gives(I(1))},
        {"a char difference wraps to 0..255", A_SUBTRACT, {C('a'), C('b')}, gives(I(255))},
        {"multiply wraps", A_MULTIPLY, {C(16), I(17)}, gives(C(16))},
        {"multiply by the most negative integer", A_MULTIPLY, {C(255), I(INT32_MIN)}, gives(C(0))},
        {"divide truncates", A_DIVIDE, {C(100), I(3)}, gives(C(33))},
        {"divide by a negative wraps", A_DIVIDE, {C(97), I(-1)}, gives(C(159))},
        {"divide by the most negative integer", A_DIVIDE, {C(97), I(INT32_MIN)}, gives(C(0))},
        {"divide by zero", A_DIVIDE, {C(97), I(0)}, fails(400)},
        {"divide by a decimal below 1 is by zero", A_DIVIDE, {C(97), D(0.9)}, fails(400)},
        {"remainder", A_REMAINDER, {C(97), I(10)}, gives(C(7))},
        {"remainder by -1", A_REMAINDER, {C(97), I(-1)}, gives(C(0))},
        {"remainder by zero", A_REMAINDER, {C(97), C(0)}, fails(400)},
        {"and takes the low byte", A_AND, {C(0xFF), I(0x10F)}, gives(C(0x0F))},
        {"or takes the low byte", A_OR, {C(0x01), I(0x102)}, gives(C(0x03))},
        {"xor takes the low byte", A_XOR, {C(0x0F), I(-1)}, gives(C(0xF0))},
        {"power is not served", A_POWER, {C(2), I(2)}, fails(312)},
        {"a string operand cannot combine", A_ADD, {C('a'), Str("b")}, fails(304)},
        {"a pair operand cannot combine", A_GREATER, {C('a'), P(1, 2)}, fails(304)},
        {"complement", A_COMPLEMENT, {C(0x0F)}, gives(C(0xF0))},
    });
}

// Numbers are compared at full width, not by their low byte: 97 + 256 is not equal to 'a'. The
// order is unsigned, so -1 lies above 255. Minimum and maximum pick the winner first and wrap it
// afterwards: 300 beats 97, then becomes 44. Against a string or none, equality gives an answer,
// while an order comparison with a pair fails with 304.
TEST(Char, Comparisons) {
    run_cases({
        {"same char", A_SAME, {C('a'), C('a')}, gives(L(true))},
        {"same? wants a char", A_SAME, {C('a'), I(97)}, gives(L(false))},
        {"equal to an integer of its code", A_EQUAL, {C('a'), I(97)}, gives(L(true))},
        {"equal to a decimal truncated", A_EQUAL, {C('a'), D(97.5)}, gives(L(true))},
        {"not equal to the code plus 256", A_EQUAL, {C('a'), I(97 + 256)}, gives(L(false))},
        {"not strictly equal to an integer", A_STRICT_EQUAL, {C('a'), I(97)}, gives(L(false))},
        {"strictly not equal to an integer", A_STRICT_NOT_EQUAL, {C('a'), I(97)}, gives(L(true))},
        {"strictly equal chars", A_STRICT_NOT_EQUAL, {C('a'), C('a')}, gives(L(false))},
        {"not-equal", A_NOT_EQUAL, {C('a'), C('b')}, gives(L(true))},
        {"equal to a string is false", A_EQUAL, {C('a'), Str("a")}, gives(L(false))},
        {"not-equal to none is true", A_NOT_EQUAL, {C('a'), N()}, gives(L(true))},
        {"codes compare unsigned", A_GREATER, {C(255), C(1)}, gives(L(true))},
        {"a negative number is above every code", A_LESSER, {C(255), I(-1)}, gives(L(true))},
        {"greater or equal", A_GREATER_OR_EQUAL, {C('a'), I(97)}, gives(L(true))},
        {"lesser or equal", A_LESSER_OR_EQUAL, {C('b'), C('a')}, gives(L(false))},
        {"minimum is a char", A_MINIMUM, {C('z'), I(66)}, gives(C('B'))},
        {"maximum is a char, wrapped", A_MAXIMUM, {C('a'), I(300)}, gives(C(300 - 256))},
    });
}

// A char has no sign, so 255 is not negative, and code 0 counts as both positive and zero. Actions
// that chars don't serve fail with 312.
TEST(Char, Tests) {
    run_cases({
        {"odd", A_ODD, {C('a')}, gives(L(true))},
        {"even", A_EVEN, {C('a')}, gives(L(false))},
        {"never negative", A_NEGATIVE, {C(255)}, gives(L(false))},
        {"positive also for code 0", A_POSITIVE, {C(0)}, gives(L(true))},
        {"zero", A_ZERO, {C(0)}, gives(L(true))},
        {"not zero", A_ZERO, {C(1)}, gives(L(false))},
        {"negate is not served", A_NEGATE, {C('a')}, fails(312)},
        {"absolute is not served", A_ABSOLUTE, {C('a')}, fails(312)},
        {"head is not served", A_HEAD, {C('a')}, fails(312)},
        {"pick is not served", A_PICK, {C('a'), I(1)}, fails(312)},
    });
}

// Unlike arithmetic, conversion doesn't wrap: 256 and -1 fail with 401. Truncation comes before
// the range check, so 255.9 is accepted as 255 while 256.0 fails. Text must hold exactly one
// character, and a file doesn't count as text here; both cases fail with 305.
TEST(Char, Conversions) {
    run_cases({
        {"from char", A_TO, {T(T_CHAR), C('x')}, gives(C('x'))},
        {"from integer", A_TO, {T(T_CHAR), I(97)}, gives(C('a'))},
        {"from integer 255", A_TO, {T(T_CHAR), I(255)}, gives(C(255))},
        {"from integer 256", A_TO, {T(T_CHAR), I(256)}, fails(401)},
        {"from integer -1", A_TO, {T(T_CHAR), I(-1)}, fails(401)},
        {"from decimal truncated", A_TO, {T(T_CHAR), D(97.9)}, gives(C('a'))},
        {"from decimal 255.9", A_MAKE, {T(T_CHAR), D(255.9)}, gives(C(255))},
        {"from decimal 256.0", A_MAKE, {T(T_CHAR), D(256.0)}, fails(401)},
        {"from a huge decimal", A_MAKE, {T(T_CHAR), D(1e300)}, fails(401)},
        {"from one-character text", A_TO, {T(T_CHAR), Str("a")}, gives(C('a'))},
        {"from two-character text", A_TO, {T(T_CHAR), Str("ab")}, fails(305)},
        {"from empty text", A_TO, {T(T_CHAR), Str("")}, fails(305)},
        {"from a file of one character", A_TO, {T(T_CHAR), Text(T_FILE, "a")}, fails(305)},
        {"from none", A_TO, {T(T_CHAR), N()}, fails(305)},
        {"through a prototype", A_MAKE, {C('q'), I(98)}, gives(C('b'))},
    });
}

TEST(Char, OneCharacterFromTheIndex) {
    Value text = Str("ab");
    // Moving the index to 1 leaves only "b" of "ab". The length rule counts from the index, so
    // this passes where the whole of "ab" fails.
    set_index(text, 1);
    run_cases({{"text after its index", A_TO, {T(T_CHAR), text}, gives(C('b'))}});
}

TEST(Char, RandomStaysInRange) {
    init_datatype_table();
    // The fixed seed makes the 300 draws repeatable, and the returned value is what restores the
    // state below.
    const uint32_t saved = set_random_seed(7);
    bool saw_top = false;
    for (int i = 0; i < 300; ++i) {
        const Outcome o = run_action(A_RANDOM, {C(3)});
        ASSERT_EQ(o.value.type, T_CHAR) << describe(o);
        EXPECT_TRUE(as_char(o.value) >= 1 && as_char(o.value) <= 3) << "random #\"^C\" gave " << as_char(o.value);
        // Shows that the upper bound is included; a range check alone would also pass if 3 were
        // never drawn.
        saw_top |= as_char(o.value) == 3;
    }
    EXPECT_TRUE(saw_top) << "random never reached the code itself";
    // Code 0 leaves no range from 1 upward, and the result is code 0 itself.
    EXPECT_EQ(describe(run_action(A_RANDOM, {C(0)})), describe(C(0)));
    set_random_seed(saved);
}

TEST(Char, RandomSeedSetsTheState) {
    init_datatype_table();
    // The state is read directly because the action does the seeding here and gives only unset
    // back.
    const uint32_t saved = random_state;
    // The true argument turns the draw into seeding: the state becomes the code of 'a', 97.
    const Outcome seeded = run_action(A_RANDOM, {C('a'), L(true)});
    EXPECT_EQ(seeded.value.type, T_UNSET);
    EXPECT_EQ(random_state, 97u);
    set_random_seed(saved);
}

}  // namespace
