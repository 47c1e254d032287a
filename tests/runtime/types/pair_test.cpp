/*
 * Tests pair! values, two 32-bit integers x and y. Most tests are tables for run_cases, which runs
 * an action on its arguments and compares the answer or the error code. They fix where a result
 * wraps, truncates or fails, as the rules differ from action to action. The path words need boot
 * symbols, which a fixture installs and takes away again. Random draws, ordering and reversal are
 * checked by direct calls.
 */
#include "runtime/types/pair_tuple.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/words.h"

#include "runtime/compare.h"
#include "runtime/random.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

using test_support::word;

// Add, subtract and multiply keep the low 32 bits: 65536 * 65536 is 2^32, which leaves 0. An
// integer operand applies to both coordinates, so subtracting 1 from (INT32_MIN, 0) gives
// (INT32_MAX, -1). Division does not wrap: INT32_MIN / -1 fails with 401. The remainder of the
// same operands is 0, and needs care in C++, where INT32_MIN % -1 is undefined. One zero
// coordinate in the divisor is enough for error 400.
TEST(Pair, ArithmeticWraps) {
    run_cases({
        {"add pairs", A_ADD, {P(1, 2), P(3, 4)}, gives(P(4, 6))},
        {"add wraps", A_ADD, {P(INT32_MAX, INT32_MIN), P(1, -1)}, gives(P(INT32_MIN, INT32_MAX))},
        {"subtract wraps", A_SUBTRACT, {P(INT32_MIN, 0), I(1)}, gives(P(INT32_MAX, -1))},
        {"multiply pairs wraps", A_MULTIPLY, {P(65536, -65536), P(65536, 65536)}, gives(P(0, 0))},
        {"multiply by an integer", A_MULTIPLY, {P(1, 2), I(2)}, gives(P(2, 4))},
        {"divide pairs truncates", A_DIVIDE, {P(7, -7), P(2, 2)}, gives(P(3, -3))},
        {"divide by a zero coordinate", A_DIVIDE, {P(7, 7), P(1, 0)}, fails(400)},
        {"divide smallest by -1 overflows", A_DIVIDE, {P(INT32_MIN, 1), I(-1)}, fails(401)},
        {"divide smallest by a -1 coordinate", A_DIVIDE, {P(1, INT32_MIN), P(1, -1)}, fails(401)},
        {"remainder has the dividend's sign", A_REMAINDER, {P(-7, 7), I(2)}, gives(P(-1, 1))},
        {"remainder of smallest by -1 is 0", A_REMAINDER, {P(INT32_MIN, INT32_MIN), P(-1, -1)}, gives(P(0, 0))},
        {"remainder by zero", A_REMAINDER, {P(1, 1), I(0)}, fails(400)},
        {"remainder by a zero coordinate", A_REMAINDER, {P(1, 1), P(0, 1)}, fails(400)},
    });
}

// Add, subtract and remainder truncate the decimal first, so 1.9 adds 1 and a remainder by 0.5 is
// one by zero. Multiply and divide work on the full decimal and truncate the result: 3 * 1.5 is
// 4.5 and gives 4, and 10 / 0.5 gives 20. A finite product too large for 32 bits wraps, but an
// infinite one fails with 401, as does a quotient that does not fit.
TEST(Pair, DecimalOperands) {
    run_cases({
        {"add a decimal truncated", A_ADD, {P(1, 2), D(1.9)}, gives(P(2, 3))},
        {"subtract a negative decimal truncated", A_SUBTRACT, {P(1, 2), D(-1.9)}, gives(P(2, 3))},
        {"add a decimal beyond 32 bits wraps", A_ADD, {P(0, 1), D(4294967296.0 + 5.0)}, gives(P(5, 6))},
        {"multiply truncates each product", A_MULTIPLY, {P(3, -3), D(1.5)}, gives(P(4, -4))},
        {"multiply wraps a large product", A_MULTIPLY, {P(65536, 1), D(65536.0)}, gives(P(0, 65536))},
        {"multiply into infinity cannot be held", A_MULTIPLY, {P(2, 1), D(1.7e308)}, fails(401)},
        {"divide by one half", A_DIVIDE, {P(10, 10), D(0.5)}, gives(P(20, 20))},
        {"divide by a decimal truncates", A_DIVIDE, {P(10, -10), D(3.0)}, gives(P(3, -3))},
        {"divide by 0.0", A_DIVIDE, {P(10, 10), D(0.0)}, fails(400)},
        {"a quotient beyond 32 bits", A_DIVIDE, {P(INT32_MAX, 1), D(0.5)}, fails(401)},
        {"remainder truncates the divisor", A_REMAINDER, {P(7, 8), D(3.9)}, gives(P(1, 2))},
        {"remainder by one half is by zero", A_REMAINDER, {P(10, 10), D(0.5)}, fails(400)},
        {"remainder by a huge decimal", A_REMAINDER, {P(-7, 7), D(1e20)}, gives(P(-7, 7))},
        {"remainder of smallest by -1.5", A_REMAINDER, {P(INT32_MIN, 3), D(-1.5)}, gives(P(0, 0))},
    });
}

// Pairs have equality but no order here: greater fails with 304 even between two pairs, while
// equality with another type answers false. Minimum and maximum work on each coordinate, so the
// minimum of 1x5 and 3x2 is 1x2, which is neither operand.
TEST(Pair, Comparisons) {
    run_cases({
        {"equal", A_EQUAL, {P(1, 2), P(1, 2)}, gives(L(true))},
        {"same", A_SAME, {P(1, 2), P(1, 2)}, gives(L(true))},
        {"strictly equal needs both", A_STRICT_EQUAL, {P(1, 2), P(1, 3)}, gives(L(false))},
        {"not-equal when one differs", A_NOT_EQUAL, {P(1, 2), P(0, 2)}, gives(L(true))},
        {"strictly not-equal", A_STRICT_NOT_EQUAL, {P(1, 2), P(1, 2)}, gives(L(false))},
        {"equal to an integer is false", A_EQUAL, {P(3, 3), I(3)}, gives(L(false))},
        {"not-equal to a decimal is true", A_NOT_EQUAL, {P(3, 3), D(3.0)}, gives(L(true))},
        {"strictly equal to a string is false", A_STRICT_EQUAL, {P(3, 3), Str("3x3")}, gives(L(false))},
        {"greater of two pairs", A_GREATER, {P(1, 2), P(0, 0)}, fails(304)},
        {"lesser-or-equal of two pairs", A_LESSER_OR_EQUAL, {P(1, 2), P(0, 0)}, fails(304)},
        {"greater than an integer", A_GREATER, {P(1, 2), I(0)}, fails(304)},
        {"power", A_POWER, {P(1, 2), P(1, 2)}, fails(304)},
        {"and", A_AND, {P(1, 2), P(1, 2)}, fails(304)},
        {"xor with an integer", A_XOR, {P(1, 2), I(1)}, fails(304)},
        {"add a tuple", A_ADD, {P(1, 2), Tup({1, 2, 3})}, fails(304)},
        {"minimum per coordinate", A_MINIMUM, {P(1, 5), P(3, 2)}, gives(P(1, 2))},
        {"maximum per coordinate", A_MAXIMUM, {P(1, 5), P(3, 2)}, gives(P(3, 5))},
        {"maximum with an integer", A_MAXIMUM, {P(1, 5), I(3)}, fails(304)},
    });
}

// A test holds when it holds for both coordinates, so 1x2 is neither odd nor even and 1x-1 neither
// positive nor negative. Zero counts as positive. Negating INT32_MIN gives INT32_MIN again,
// because its opposite does not fit in 32 bits.
TEST(Pair, Tests) {
    run_cases({
        {"negate", A_NEGATE, {P(1, -2)}, gives(P(-1, 2))},
        {"negate the smallest wraps", A_NEGATE, {P(INT32_MIN, 0)}, gives(P(INT32_MIN, 0))},
        {"absolute", A_ABSOLUTE, {P(-3, 4)}, gives(P(3, 4))},
        {"absolute of the smallest wraps", A_ABSOLUTE, {P(INT32_MIN, -1)}, gives(P(INT32_MIN, 1))},
        {"odd when both are odd", A_ODD, {P(1, -3)}, gives(L(true))},
        {"not odd when one is even", A_ODD, {P(1, 2)}, gives(L(false))},
        {"even when both are even", A_EVEN, {P(0, -4)}, gives(L(true))},
        {"not even when one is odd", A_EVEN, {P(2, 3)}, gives(L(false))},
        {"negative when both are below 0", A_NEGATIVE, {P(-1, -1)}, gives(L(true))},
        {"not negative when one is not", A_NEGATIVE, {P(-1, 0)}, gives(L(false))},
        {"0x0 is positive", A_POSITIVE, {P(0, 0)}, gives(L(true))},
        {"not positive when one is below 0", A_POSITIVE, {P(1, -1)}, gives(L(false))},
        {"zero", A_ZERO, {P(0, 0)}, gives(L(true))},
        {"not zero", A_ZERO, {P(0, 1)}, gives(L(false))},
        {"complement is not served", A_COMPLEMENT, {P(1, 2)}, fails(312)},
        {"length? is not served", A_LENGTH_Q, {P(1, 2)}, fails(312)},
        {"third is not served", A_THIRD, {P(1, 2)}, fails(312)},
    });
}

// Logic true selects x and false y, and a decimal index is truncated: 2.9 is 2, but 0.5 is 0 and
// so outside. Reading outside gives none, and storing there fails with 314. A stored decimal is
// truncated too, -7.9 to -7, unless it is out of range: 3e9 is above 2147483647 and fails with
// 401. Paths refuse decimal and logic selectors with 311.
TEST(Pair, Parts) {
    run_cases({
        {"first is x", A_FIRST, {P(3, 4)}, gives(I(3))},
        {"second is y", A_SECOND, {P(3, 4)}, gives(I(4))},
        {"pick 2", A_PICK, {P(3, 4), I(2)}, gives(I(4))},
        {"pick true is x", A_PICK, {P(3, 4), L(true)}, gives(I(3))},
        {"pick false is y", A_PICK, {P(3, 4), L(false)}, gives(I(4))},
        {"pick a truncated decimal", A_PICK, {P(3, 4), D(2.9)}, gives(I(4))},
        {"pick 0.5 is outside", A_PICK, {P(3, 4), D(0.5)}, gives(N())},
        {"pick a huge decimal is outside", A_PICK, {P(3, 4), D(1e300)}, gives(N())},
        {"pick 3 is none", A_PICK, {P(3, 4), I(3)}, gives(N())},
        {"pick by a pair", A_PICK, {P(3, 4), P(1, 1)}, fails(305)},
        {"poke x", A_POKE, {P(3, 4), I(1), I(10)}, gives(P(10, 4))},
        {"poke y with a truncated decimal", A_POKE, {P(3, 4), L(false), D(-7.9)}, gives(P(3, -7))},
        {"poke a decimal too large", A_POKE, {P(3, 4), I(1), D(3e9)}, fails(401)},
        {"poke outside", A_POKE, {P(3, 4), I(0), I(1)}, fails(314)},
        {"poke text", A_POKE, {P(3, 4), I(1), Str("1")}, fails(305)},
        {"path 1 reads x", A_PATH, {P(3, 4), I(1), U()}, gives(I(3))},
        {"path 3 reads none", A_PATH, {P(3, 4), I(3), U()}, gives(N())},
        {"path 2 stores y", A_PATH, {P(3, 4), I(2), I(9)}, gives(P(3, 9))},
        {"path 3 cannot store", A_PATH, {P(3, 4), I(3), I(9)}, fails(314)},
        {"path by decimal", A_PATH, {P(3, 4), D(1.0), U()}, fails(311)},
        {"path by logic", A_PATH, {P(3, 4), L(true), U()}, fails(311)},
    });
}

// The path words are boot words; a bare test run has not read the boot word
// list, so their symbols are given here.
class PairPathWords : public testing::Test {
protected:
    // The old symbols are saved before they are replaced, since the table is shared by the whole
    // test program.
    void SetUp() override {
        saved_x = boot_word_symbols[BW_X];
        saved_y = boot_word_symbols[BW_Y];
        boot_word_symbols[BW_X] = intern_symbol("x");
        boot_word_symbols[BW_Y] = intern_symbol("y");
    }
    // Runs after a failed expectation as well, so later tests find the table as it was.
    void TearDown() override {
        boot_word_symbols[BW_X] = saved_x;
        boot_word_symbols[BW_Y] = saved_y;
    }
    uint32_t saved_x = 0, saved_y = 0;
};

TEST_F(PairPathWords, SelectCoordinates) {
    run_cases({
        {"x reads x", A_PATH, {P(3, 4), word("x"), U()}, gives(I(3))},
        {"Y in capitals reads y", A_PATH, {P(3, 4), word("Y"), U()}, gives(I(4))},
        {"y stores y", A_PATH, {P(3, 4), word("y"), I(-1)}, gives(P(3, -1))},
        {"x stores a truncated decimal", A_PATH, {P(3, 4), word("x"), D(2.5)}, gives(P(2, 4))},
        {"x cannot store text", A_PATH, {P(3, 4), word("x"), Str("a")}, fails(305)},
        {"another word", A_PATH, {P(3, 4), word("z"), U()}, fails(311)},
    });
}

// A single number fills both coordinates, but a block fills them in order and leaves 0 for what is
// absent: 5 gives 5x5, [3] gives 3x0 and [] gives 0x0. A third number is refused. Make with a pair
// as prototype uses its type alone, so 9x9 leaves no trace in 1x1.
TEST(Pair, Conversions) {
    run_cases({
        {"from none", A_TO, {T(T_PAIR), N()}, gives(P(0, 0))},
        {"from pair", A_TO, {T(T_PAIR), P(-1, 2)}, gives(P(-1, 2))},
        {"from integer", A_TO, {T(T_PAIR), I(5)}, gives(P(5, 5))},
        {"from decimal truncated", A_TO, {T(T_PAIR), D(-2.7)}, gives(P(-2, -2))},
        {"from a decimal too large", A_TO, {T(T_PAIR), D(3e9)}, fails(401)},
        {"from text", A_TO, {T(T_PAIR), Str("3x-4")}, gives(P(3, -4))},
        {"from text that is no pair", A_TO, {T(T_PAIR), Str("3x")}, fails(305)},
        {"from empty text", A_TO, {T(T_PAIR), Str("")}, fails(305)},
        {"from [3]", A_TO, {T(T_PAIR), Block({I(3)})}, gives(P(3, 0))},
        {"from [1.5 -2.5]", A_TO, {T(T_PAIR), Block({D(1.5), D(-2.5)})}, gives(P(1, -2))},
        {"from []", A_TO, {T(T_PAIR), Block({})}, gives(P(0, 0))},
        {"from three numbers", A_TO, {T(T_PAIR), Block({I(1), I(2), I(3)})}, fails(305)},
        {"from a block with text", A_TO, {T(T_PAIR), Block({I(1), Str("2")})}, fails(305)},
        {"from a block with a pair", A_TO, {T(T_PAIR), Block({P(1, 2)})}, fails(305)},
        {"from a tuple", A_TO, {T(T_PAIR), Tup({1, 2})}, fails(305)},
        {"through a prototype", A_MAKE, {P(9, 9), I(1)}, gives(P(1, 1))},
    });
}

// Both cells are blocks with another type tag. No list nodes are built, which is enough here
// because the row expects a list to be refused with 305.
TEST(Pair, FromAnyBlockButList) {
    Value paren = Block({I(1), I(2)});
    paren.type = T_PAREN;
    Value list = Block({I(1), I(2)});
    list.type = T_LIST;
    run_cases({
        {"from a paren", A_TO, {T(T_PAIR), paren}, gives(P(1, 2))},
        {"from a list", A_TO, {T(T_PAIR), list}, fails(305)},
    });
}

TEST(Pair, RandomPerCoordinate) {
    init_datatype_table();
    const uint32_t saved = set_random_seed(11);
    for (int i = 0; i < 200; ++i) {
        const Outcome o = run_action(A_RANDOM, {P(3, -3)});
        // Stops the test on a wrong type, before pair_x and pair_y read the value as a pair. The
        // bounds then show that a coordinate of 3 draws from 1 to 3, and one of -3 from -3 to -1.
        ASSERT_EQ(o.value.type, T_PAIR) << describe(o);
        EXPECT_TRUE(pair_x(o.value) >= 1 && pair_x(o.value) <= 3) << "random 3x-3 gave " << describe(o);
        EXPECT_TRUE(pair_y(o.value) >= -3 && pair_y(o.value) <= -1) << "random 3x-3 gave " << describe(o);
    }
    // A zero coordinate has no range to draw from and stays 0.
    EXPECT_EQ(describe(run_action(A_RANDOM, {P(0, 0)})), "0x0");
    set_random_seed(saved);
}

// y is compared first and x breaks a tie, so 9x1 comes before 0x2. The extreme rows rule out
// comparing by subtraction: INT32_MIN - INT32_MAX wraps to 1 in 32 bits, which has the wrong sign.
TEST(Pair, OrderIsYThenX) {
    struct Row {
        const char* name;
        Value a, b;
        int expected;
    } rows[] = {
        {"y decides first", P(9, 1), P(0, 2), -1},
        {"x decides when y is equal", P(2, 5), P(1, 5), 1},
        {"equal pairs", P(2, 5), P(2, 5), 0},
        {"extremes answer a sign, not a difference", P(0, INT32_MIN), P(0, INT32_MAX), -1},
        {"extremes the other way", P(INT32_MAX, 0), P(INT32_MIN, 0), 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(compare_pairs(r.a, r.b), r.expected) << r.name << ": " << describe(r.a) << " against " << describe(r.b);
        // The general comparison must give the same order as the pair function.
        EXPECT_EQ(compare_values(r.a, r.b, false), r.expected) << r.name << " through compare_values";
    }
}

// reverse_pair changes the cell in place, so the pair is checked after the call.
TEST(Pair, ReverseSwapsTheCoordinates) {
    Value p = P(1, -2);
    reverse_pair(p);
    EXPECT_TRUE(same_cell(p, P(-2, 1))) << "reverse 1x-2 gave " << describe(p);
}

}  // namespace
