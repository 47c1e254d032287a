/*
 * Checks integer arithmetic, comparison, conversion and random numbers at the limits of 32 bits
 * and where another datatype joins in. Tables of rows give run_cases an action, its arguments and
 * the expected value or error number; the expected value's datatype matters, as a result may turn
 * into decimal or money. The random tests call run_action themselves, first for the range of the
 * draws and then for the exact sequence after a seed, and both restore the generator's state.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <climits>

#include "runtime/random.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

TEST(Integer, Arithmetic) {
    // Overflow is an error and does not wrap: 65536 * 65536 is 2^32 and fails, while -65536 *
    // 32768 is exactly -2^31 and fits. The smallest integer divided by -1 would be 2^31, so it
    // fails too, but its remainder is 0 and has to be found without the machine's division, which
    // C++ leaves undefined there. Division stays integer only when exact: 6 by 2 is 3, 7 by 2 is
    // 3.5.
    run_cases({
        {"add", A_ADD, {I(2), I(3)}, gives(I(5))},
        {"add a char's code", A_ADD, {I(1), C('A')}, gives(I(66))},
        {"add overflows", A_ADD, {I(INT32_MAX), I(1)}, fails(401)},
        {"subtract overflows", A_SUBTRACT, {I(INT32_MIN), I(1)}, fails(401)},
        {"multiply overflows", A_MULTIPLY, {I(65536), I(65536)}, fails(401)},
        {"multiply at the edge", A_MULTIPLY, {I(-65536), I(32768)}, gives(I(INT32_MIN))},
        {"exact divide stays integer", A_DIVIDE, {I(6), I(2)}, gives(I(3))},
        {"divide with remainder is decimal", A_DIVIDE, {I(7), I(2)}, gives(D(3.5))},
        {"divide by zero", A_DIVIDE, {I(1), I(0)}, fails(400)},
        {"smallest by -1 overflows", A_DIVIDE, {I(INT32_MIN), I(-1)}, fails(401)},
        {"remainder has the dividend's sign", A_REMAINDER, {I(-7), I(2)}, gives(I(-1))},
        {"remainder by -1 is 0", A_REMAINDER, {I(5), I(-1)}, gives(I(0))},
        {"remainder of smallest by -1", A_REMAINDER, {I(INT32_MIN), I(-1)}, gives(I(0))},
        {"remainder by zero", A_REMAINDER, {I(5), I(0)}, fails(400)},
        {"power is decimal", A_POWER, {I(2), I(3)}, gives(D(8.0))},
        {"negative base, negative exponent", A_POWER, {I(-2), I(-2)}, fails(402)},
        {"zero to the zero", A_POWER, {I(0), I(0)}, gives(D(0.0))},
        {"anything to the zero", A_POWER, {I(5), I(0)}, gives(D(1.0))},
        {"and", A_AND, {I(12), I(10)}, gives(I(8))},
        {"or", A_OR, {I(12), I(10)}, gives(I(14))},
        {"xor", A_XOR, {I(12), I(10)}, gives(I(6))},
        {"negate", A_NEGATE, {I(5)}, gives(I(-5))},
        {"negate smallest overflows", A_NEGATE, {I(INT32_MIN)}, fails(401)},
        {"absolute smallest overflows", A_ABSOLUTE, {I(INT32_MIN)}, fails(401)},
        {"absolute", A_ABSOLUTE, {I(-9)}, gives(I(9))},
        {"complement", A_COMPLEMENT, {I(0)}, gives(I(-1))},
        {"minimum", A_MINIMUM, {I(3), I(-4)}, gives(I(-4))},
        {"maximum", A_MAXIMUM, {I(3), I(-4)}, gives(I(3))},
    });
}

// Add and multiply may swap their operands to let the decimal or money side do the work, since the
// order does not change the result. Subtract may not: 1 - 0.5 must be 0.5 and 5 - 2 USD must be 3
// USD, not their negatives. Bitwise actions refuse a decimal even when it is whole.
TEST(Integer, MixedOperands) {
    run_cases({
        {"decimal operand subtracts as decimal", A_SUBTRACT, {I(1), D(0.5)}, gives(D(0.5))},
        {"add swaps onto decimal", A_ADD, {I(1), D(0.5)}, gives(D(1.5))},
        {"multiply swaps onto money", A_MULTIPLY, {I(2), M(3)}, gives(M(6))},
        {"subtract money keeps its currency", A_SUBTRACT, {I(5), M(2, "USD")}, gives(M(3, "USD"))},
        {"decimal power", A_POWER, {I(4), D(0.5)}, gives(D(2.0))},
        {"and with decimal cannot combine", A_AND, {I(1), D(1.0)}, fails(304)},
        {"add a string cannot combine", A_ADD, {I(1), Str("a")}, fails(304)},
        {"add none cannot combine", A_ADD, {I(1), N()}, fails(304)},
        {"greater than a logic cannot combine", A_GREATER, {I(1), L(true)}, fails(304)},
    });
}

TEST(Integer, Comparisons) {
    // Plain equality converts between numbers and chars, while the strict form first needs equal
    // datatypes. An unrelated datatype simply compares as unequal and raises nothing. Zero is even
    // but not positive.
    run_cases({
        {"equal to decimal", A_EQUAL, {I(1), D(1.0)}, gives(L(true))},
        {"not strictly equal to decimal", A_STRICT_EQUAL, {I(1), D(1.0)}, gives(L(false))},
        {"strictly not equal to decimal", A_STRICT_NOT_EQUAL, {I(1), D(1.0)}, gives(L(true))},
        {"equal to a char of its code", A_EQUAL, {I(1), C(1)}, gives(L(true))},
        {"not strictly equal to a char", A_STRICT_EQUAL, {I(1), C(1)}, gives(L(false))},
        {"same as itself", A_SAME, {I(7), I(7)}, gives(L(true))},
        {"unrelated datatype is unequal", A_EQUAL, {I(1), Str("1")}, gives(L(false))},
        {"unrelated datatype not-equal", A_NOT_EQUAL, {I(1), N()}, gives(L(true))},
        {"greater", A_GREATER, {I(2), I(1)}, gives(L(true))},
        {"lesser", A_LESSER, {I(2), I(1)}, gives(L(false))},
        {"greater or equal", A_GREATER_OR_EQUAL, {I(2), I(2)}, gives(L(true))},
        {"lesser or equal decimal", A_LESSER_OR_EQUAL, {I(2), D(1.5)}, gives(L(false))},
        {"odd", A_ODD, {I(-3)}, gives(L(true))},
        {"even", A_EVEN, {I(0)}, gives(L(true))},
        {"negative", A_NEGATIVE, {I(-1)}, gives(L(true))},
        {"positive", A_POSITIVE, {I(0)}, gives(L(false))},
        {"zero", A_ZERO, {I(0)}, gives(L(true))},
        {"head is not served", A_HEAD, {I(1)}, fails(312)},
    });
}

// A conversion can end in three ways: an integer, a decimal when plain digits in a text exceed 32
// bits, or an error, 401 for a value out of range and 305 for a source that cannot be read. So the
// text "3000000000" gives 3e9 as a decimal, while the decimal 3e9 itself and the text "1e20"
// overflow.
TEST(Integer, Conversions) {
    // Decimals are checked against the range before they are cut: 2147483647.5 fails although
    // cutting it would give a number that fits. Binary is read big-endian from at most four bytes:
    // {1, 2} is 1 * 256 + 2 = 258, and FF FF FF FE is -2 with the fifth byte ignored. An issue
    // gives at most eight hexadecimal digits, so FFFFFFFF12 is -1. In the last row an integer
    // stands in the datatype's place and its own datatype is the target.
    run_cases({
        {"from none", A_TO, {T(T_INTEGER), N()}, gives(I(0))},
        {"from true", A_TO, {T(T_INTEGER), L(true)}, gives(I(1))},
        {"from char", A_TO, {T(T_INTEGER), C('a')}, gives(I(97))},
        {"truncates 2.9", A_TO, {T(T_INTEGER), D(2.9)}, gives(I(2))},
        {"truncates -2.9 toward zero", A_TO, {T(T_INTEGER), D(-2.9)}, gives(I(-2))},
        {"3e9 overflows", A_TO, {T(T_INTEGER), D(3e9)}, fails(401)},
        {"-2147483648.0 fits", A_TO, {T(T_INTEGER), D(-2147483648.0)}, gives(I(INT32_MIN))},
        {"2147483647.5 lies outside", A_TO, {T(T_INTEGER), D(2147483647.5)}, fails(401)},
        {"from time: whole seconds", A_TO, {T(T_INTEGER), Time(90, 500000000)}, gives(I(90))},
        {"from binary, big-endian", A_TO, {T(T_INTEGER), Bin({1, 2})}, gives(I(258))},
        {"from empty binary", A_TO, {T(T_INTEGER), Bin({})}, gives(I(0))},
        {"from binary: first four bytes", A_TO, {T(T_INTEGER), Bin({0xFF, 0xFF, 0xFF, 0xFE, 9})}, gives(I(-2))},
        {"from text", A_TO, {T(T_INTEGER), Str("12")}, gives(I(12))},
        {"from nine digits after a minus", A_TO, {T(T_INTEGER), Str("-123456789")}, gives(I(-123456789))},
        {"from ten digits", A_TO, {T(T_INTEGER), Str("2147483647")}, gives(I(INT32_MAX))},
        {"from the least integer's text", A_TO, {T(T_INTEGER), Str("-2147483648")}, gives(I(INT32_MIN))},
        {"from leading zeros", A_TO, {T(T_INTEGER), Str("007")}, gives(I(7))},
        {"from a lone minus", A_TO, {T(T_INTEGER), Str("-")}, fails(305)},
        {"from two minuses", A_TO, {T(T_INTEGER), Str("--5")}, fails(305)},
        {"from a minus after the digits", A_TO, {T(T_INTEGER), Str("5-")}, fails(305)},
        {"from decimal text, truncated", A_TO, {T(T_INTEGER), Str("12.7")}, gives(I(12))},
        {"from text with separators", A_TO, {T(T_INTEGER), Str("-1'000")}, gives(I(-1000))},
        {"from text beyond 32 bits stays decimal", A_TO, {T(T_INTEGER), Str("3000000000")}, gives(D(3e9))},
        {"from exponent text that overflows", A_TO, {T(T_INTEGER), Str("1e20")}, fails(401)},
        {"from text that is no number", A_TO, {T(T_INTEGER), Str("12a")}, fails(305)},
        {"from empty text", A_TO, {T(T_INTEGER), Str("")}, fails(305)},
        {"from a file's text", A_TO, {T(T_INTEGER), Text(T_FILE, "42")}, gives(I(42))},
        {"from issue, hexadecimal", A_TO, {T(T_INTEGER), Text(T_ISSUE, "ff")}, gives(I(255))},
        {"from issue: first eight digits", A_TO, {T(T_INTEGER), Text(T_ISSUE, "FFFFFFFF12")}, gives(I(-1))},
        {"from issue that is not hex", A_TO, {T(T_INTEGER), Text(T_ISSUE, "fg")}, fails(305)},
        {"from money", A_TO, {T(T_INTEGER), M(1)}, fails(305)},
        {"from block", A_MAKE, {T(T_INTEGER), Block({I(1)})}, fails(305)},
        {"make through a prototype", A_MAKE, {I(5), D(7.2)}, gives(I(7))},
    });
}

TEST(Integer, RandomStaysInRange) {
    init_datatype_table();
    // The earlier state comes back from the call and is restored at the end, so other tests do not
    // depend on this one's draws.
    const uint32_t saved = set_random_seed(99);
    for (int i = 0; i < 200; ++i) {
        const int32_t up = as_integer(run_action(A_RANDOM, {I(3)}).value);
        const int32_t down = as_integer(run_action(A_RANDOM, {I(-3)}).value);
        // The smallest integer has no positive counterpart in 32 bits, so a draw that negated the
        // limit first would go wrong here.
        const int32_t widest = as_integer(run_action(A_RANDOM, {I(INT32_MIN)}).value);
        EXPECT_TRUE(up >= 1 && up <= 3) << "random 3 gave " << up;
        EXPECT_TRUE(down >= -3 && down <= -1) << "random -3 gave " << down;
        // Only the upper bound is checked, since no 32-bit integer lies below the limit itself.
        EXPECT_LE(widest, -1) << "random -2147483648 gave " << widest;
    }
    // Zero has no range to draw from and answers zero.
    EXPECT_EQ(as_integer(run_action(A_RANDOM, {I(0)}).value), 0);
    set_random_seed(saved);
}

TEST(Integer, RandomSeedRestartsTheSequence) {
    init_datatype_table();
    // The state is read directly here because the seeding below is done by the action, not by
    // set_random_seed.
    const uint32_t saved = random_state;
    // With a true second argument the number is taken as a seed: nothing is drawn and the answer
    // is unset. The 95 expected next fits the worked numbers: 1103533694 leaves 94 when divided by
    // 100, and adding one moves the range from 0..99 to 1..100.
    const Outcome seeded = run_action(A_RANDOM, {I(1), L(true)});
    EXPECT_EQ(seeded.value.type, T_UNSET);
    // State 1: s1 = 1103527590, s2 = 2524885223, r = 1103533694.
    EXPECT_EQ(describe(run_action(A_RANDOM, {I(100)})), "95");
    // The draw above moved the state on, so a second 95 shows that seeding starts the sequence
    // afresh.
    run_action(A_RANDOM, {I(1), L(true)});
    EXPECT_EQ(describe(run_action(A_RANDOM, {I(100)})), "95");
    set_random_seed(saved);
}

}  // namespace
