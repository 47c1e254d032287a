/*
 * Runs tuple actions through tables of cases, each giving an action, its arguments and the value
 * or error number expected. Arithmetic, comparison, parts and conversion go through run_cases,
 * while ordering and reversal are called directly, because their rows check a sign or a whole
 * cell. A tuple here holds up to ten parts of one byte. Arithmetic results stop at 0 or 255, and
 * parts past the length count as 0 when two tuples meet.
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

// Each part needs an intermediate wider than 32 bits: 255 times INT32_MAX must end at 255, and 1
// minus INT32_MIN is 2147483649, also 255. The limit applies to the result of bit operations too,
// so 1 or 256 makes 257 and then 255, while 1 or -1 makes -1 and then 0.
TEST(Tuple, ArithmeticSaturates) {
    // An empty tuple divided by zero still raises 400; a divisor check made just inside a loop
    // over the parts would miss it.
    run_cases({
        {"add an integer", A_ADD, {Tup({1, 2, 3}), I(1)}, gives(Tup({2, 3, 4}))},
        {"add saturates at 255", A_ADD, {Tup({1, 2, 3}), I(300)}, gives(Tup({255, 255, 255}))},
        {"add the largest integer", A_ADD, {Tup({1, 2}), I(INT32_MAX)}, gives(Tup({255, 255}))},
        {"subtract saturates at 0", A_SUBTRACT, {Tup({1, 2, 3}), I(5)}, gives(Tup({0, 0, 0}))},
        {"subtract the smallest integer", A_SUBTRACT, {Tup({1, 2}), I(INT32_MIN)}, gives(Tup({255, 255}))},
        {"multiply saturates", A_MULTIPLY, {Tup({200, 200, 200}), I(2)}, gives(Tup({255, 255, 255}))},
        {"multiply by a negative", A_MULTIPLY, {Tup({1, 0}), I(-1)}, gives(Tup({0, 0}))},
        {"multiply by the largest integer", A_MULTIPLY, {Tup({255, 0}), I(INT32_MAX)}, gives(Tup({255, 0}))},
        {"divide truncates", A_DIVIDE, {Tup({10, 20, 30}), I(3)}, gives(Tup({3, 6, 10}))},
        {"divide by a negative saturates at 0", A_DIVIDE, {Tup({10, 20}), I(-1)}, gives(Tup({0, 0}))},
        {"divide by zero", A_DIVIDE, {Tup({1, 2, 3}), I(0)}, fails(400)},
        {"divide an empty tuple by zero", A_DIVIDE, {Tup({}), I(0)}, fails(400)},
        {"remainder", A_REMAINDER, {Tup({10, 20, 30}), I(7)}, gives(Tup({3, 6, 2}))},
        {"remainder by -1", A_REMAINDER, {Tup({10, 20}), I(-1)}, gives(Tup({0, 0}))},
        {"remainder by zero", A_REMAINDER, {Tup({1}), I(0)}, fails(400)},
        {"and", A_AND, {Tup({12, 10, 255}), Tup({10, 10, 10})}, gives(Tup({8, 10, 10}))},
        {"or saturates high bits", A_OR, {Tup({1, 2}), I(256)}, gives(Tup({255, 255}))},
        {"or with a negative saturates at 0", A_OR, {Tup({1, 2}), I(-1)}, gives(Tup({0, 0}))},
        {"xor", A_XOR, {Tup({255, 0, 1}), I(255)}, gives(Tup({0, 255, 254}))},
        {"power is not served", A_POWER, {Tup({1, 2, 3}), I(2)}, fails(312)},
        {"a pair operand", A_ADD, {Tup({1, 2, 3}), P(1, 1)}, fails(305)},
        {"a text operand", A_MULTIPLY, {Tup({1, 2, 3}), Str("2")}, fails(305)},
    });
}

TEST(Tuple, TupleOperandsLengthen) {
    run_cases({
        {"a shorter operand adds 0 past its length", A_ADD, {Tup({1, 2, 3}), Tup({1, 1})}, gives(Tup({2, 3, 3}))},
        {"a longer operand lengthens", A_ADD, {Tup({1, 2}), Tup({1, 1, 1})}, gives(Tup({2, 3, 1}))},
        {"subtract a longer operand", A_SUBTRACT, {Tup({1, 2, 3}), Tup({1, 2, 3, 4})}, gives(Tup({0, 0, 0, 0}))},
        {"multiply per part", A_MULTIPLY, {Tup({2, 3, 4}), Tup({3, 100, 0})}, gives(Tup({6, 255, 0}))},
        {"divide per part", A_DIVIDE, {Tup({10, 20, 30}), Tup({4, 4, 4})}, gives(Tup({2, 5, 7}))},
        {"divide by a zero part", A_DIVIDE, {Tup({1, 2, 3}), Tup({1, 1, 0})}, fails(400)},
        {"divide by a missing part", A_DIVIDE, {Tup({1, 2, 3}), Tup({1, 1})}, fails(400)},
        {"remainder by a missing part", A_REMAINDER, {Tup({1, 2, 3}), Tup({2, 2})}, fails(400)},
        {"remainder lengthens with 0 parts", A_REMAINDER, {Tup({5}), Tup({3, 1})}, gives(Tup({2, 0}))},
        {"ten parts", A_ADD, {Tup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Tup({1})},
         gives(Tup({2, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
    });
}

// How the decimal is used depends on the action. Remainder truncates it first, so 3.9 divides as 3
// and 0.5 is a zero divisor. Multiply and divide use it whole and truncate each result, so 21
// times 1.5 is 31.5 and becomes 31.
TEST(Tuple, DecimalOperands) {
    // Huge results must be limited while still a double, since converting an out-of-range double
    // to an integer is undefined in C++. A part of 0 stays 0 even when multiplied by 1.7e308 or
    // divided by 1e-300.
    run_cases({
        {"add a decimal truncated", A_ADD, {Tup({10, 20, 30}), D(1.9)}, gives(Tup({11, 21, 31}))},
        {"add a huge decimal", A_ADD, {Tup({1, 2}), D(1e300)}, gives(Tup({255, 255}))},
        {"subtract a huge decimal", A_SUBTRACT, {Tup({1, 2}), D(-1e300)}, gives(Tup({255, 255}))},
        {"multiply truncates each product", A_MULTIPLY, {Tup({10, 21, 30}), D(1.5)}, gives(Tup({15, 31, 45}))},
        {"multiply by a huge decimal", A_MULTIPLY, {Tup({0, 1}), D(1.7e308)}, gives(Tup({0, 255}))},
        {"divide by one half", A_DIVIDE, {Tup({10, 20, 200}), D(0.5)}, gives(Tup({20, 40, 255}))},
        {"divide by 1.1", A_DIVIDE, {Tup({1, 2, 3}), D(1.1)}, gives(Tup({0, 1, 2}))},
        {"divide by a tiny decimal", A_DIVIDE, {Tup({0, 1}), D(1e-300)}, gives(Tup({0, 255}))},
        {"divide by 0.0", A_DIVIDE, {Tup({1, 2, 3}), D(0.0)}, fails(400)},
        {"remainder truncates the divisor", A_REMAINDER, {Tup({7, 8}), D(3.9)}, gives(Tup({1, 2}))},
        {"remainder by one half is by zero", A_REMAINDER, {Tup({7, 8}), D(0.5)}, fails(400)},
        {"remainder by a huge decimal", A_REMAINDER, {Tup({7, 8}), D(1e20)}, gives(Tup({7, 8}))},
    });
}

TEST(Tuple, Comparisons) {
    // On a tie, minimum and maximum return the first argument; the rows for this use operands that
    // are equal but differ in length.
    run_cases({
        {"equal", A_EQUAL, {Tup({1, 2, 3}), Tup({1, 2, 3})}, gives(L(true))},
        {"equal without a trailing 0", A_EQUAL, {Tup({1, 2, 3}), Tup({1, 2, 3, 0})}, gives(L(true))},
        {"strictly equal without a trailing 0", A_STRICT_EQUAL, {Tup({1, 2, 3, 0}), Tup({1, 2, 3})}, gives(L(true))},
        {"same", A_SAME, {Tup({1, 2}), Tup({1, 2})}, gives(L(true))},
        {"not equal", A_NOT_EQUAL, {Tup({1, 2, 3}), Tup({1, 2, 4})}, gives(L(true))},
        {"strictly not equal", A_STRICT_NOT_EQUAL, {Tup({1, 2}), Tup({1, 2, 0})}, gives(L(false))},
        {"equal to an integer is false", A_EQUAL, {Tup({5}), I(5)}, gives(L(false))},
        {"not-equal to a decimal is true", A_NOT_EQUAL, {Tup({5}), D(5.0)}, gives(L(true))},
        {"equal to text is false", A_EQUAL, {Tup({1, 2, 3}), Str("1.2.3")}, gives(L(false))},
        {"lesser", A_LESSER, {Tup({1, 2, 3}), Tup({1, 2, 4})}, gives(L(true))},
        {"greater by a later part", A_GREATER, {Tup({1, 2, 10}), Tup({1, 2, 9, 200})}, gives(L(true))},
        {"greater-or-equal of equal", A_GREATER_OR_EQUAL, {Tup({1, 2}), Tup({1, 2, 0})}, gives(L(true))},
        {"lesser-or-equal", A_LESSER_OR_EQUAL, {Tup({1, 3}), Tup({1, 2, 255})}, gives(L(false))},
        {"lesser than an integer", A_LESSER, {Tup({1, 2, 3}), I(5)}, fails(305)},
        {"greater than text", A_GREATER, {Tup({1, 2, 3}), Str("a")}, fails(305)},
        {"minimum", A_MINIMUM, {Tup({1, 2, 3}), Tup({1, 1, 9})}, gives(Tup({1, 1, 9}))},
        {"minimum of equals is the first", A_MINIMUM, {Tup({1, 2, 3}), Tup({1, 2, 3, 0})}, gives(Tup({1, 2, 3}))},
        {"maximum of equals is the first", A_MAXIMUM, {Tup({1, 2, 3, 0}), Tup({1, 2, 3})}, gives(Tup({1, 2, 3, 0}))},
        {"maximum", A_MAXIMUM, {Tup({1, 2, 3}), Tup({1, 3})}, gives(Tup({1, 3}))},
        {"maximum with an integer", A_MAXIMUM, {Tup({1, 2, 3}), I(1)}, fails(305)},
    });
}

// An empty tuple counts as zero, since it has no nonzero part. An action that tuples do not serve
// raises 312, unlike a served one with a bad operand, which raises 305.
TEST(Tuple, Tests) {
    run_cases({
        {"complement inverts every part", A_COMPLEMENT, {Tup({0, 255, 10})}, gives(Tup({255, 0, 245}))},
        {"complement keeps the length", A_COMPLEMENT, {Tup({})}, gives(Tup({}))},
        {"zero when every part is 0", A_ZERO, {Tup({0, 0, 0})}, gives(L(true))},
        {"an empty tuple is zero", A_ZERO, {Tup({})}, gives(L(true))},
        {"not zero", A_ZERO, {Tup({0, 0, 1})}, gives(L(false))},
        {"length", A_LENGTH_Q, {Tup({1, 2, 3, 4})}, gives(I(4))},
        {"length of an empty tuple", A_LENGTH_Q, {Tup({})}, gives(I(0))},
        {"negate is not served", A_NEGATE, {Tup({1})}, fails(312)},
        {"odd? is not served", A_ODD, {Tup({1})}, fails(312)},
        {"positive? is not served", A_POSITIVE, {Tup({1})}, fails(312)},
        {"head is not served", A_HEAD, {Tup({1})}, fails(312)},
        {"find is not served", A_FIND, {Tup({1}), I(1)}, fails(312)},
    });
}

// A position past the length has two outcomes: pick and a path read give none, while actions such
// as fourth, a poke and a path store raise 314. A store therefore cannot lengthen a tuple.
TEST(Tuple, Parts) {
    // Poke returns the changed tuple. An integer is limited to a byte, so 300 stores 255, and none
    // cuts the tuple from that part on: 1.2.3 poked at 2 becomes 1. Since none is a value to
    // store, a path needs unset to mark a read.
    run_cases({
        {"first", A_FIRST, {Tup({7, 8, 9})}, gives(I(7))},
        {"third", A_THIRD, {Tup({7, 8, 9})}, gives(I(9))},
        {"tenth", A_TENTH, {Tup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}, gives(I(10))},
        {"fourth of three parts", A_FOURTH, {Tup({1, 2, 3})}, fails(314)},
        {"first of an empty tuple", A_FIRST, {Tup({})}, fails(314)},
        {"last", A_LAST, {Tup({1, 2, 3, 4})}, gives(I(4))},
        {"last of an empty tuple", A_LAST, {Tup({})}, fails(314)},
        {"pick", A_PICK, {Tup({7, 8, 9}), I(2)}, gives(I(8))},
        {"pick true is the first", A_PICK, {Tup({7, 8, 9}), L(true)}, gives(I(7))},
        {"pick false is the second", A_PICK, {Tup({7, 8, 9}), L(false)}, gives(I(8))},
        {"pick a truncated decimal", A_PICK, {Tup({7, 8, 9}), D(3.9)}, gives(I(9))},
        {"pick past the length", A_PICK, {Tup({7, 8, 9}), I(4)}, gives(N())},
        {"pick 0", A_PICK, {Tup({7, 8, 9}), I(0)}, gives(N())},
        {"pick a negative decimal", A_PICK, {Tup({7, 8, 9}), D(-1.0)}, gives(N())},
        {"pick by text", A_PICK, {Tup({7, 8, 9}), Str("1")}, fails(305)},
        {"poke stores", A_POKE, {Tup({1, 2, 3}), I(2), I(9)}, gives(Tup({1, 9, 3}))},
        {"poke saturates high", A_POKE, {Tup({1, 2, 3}), I(2), I(300)}, gives(Tup({1, 255, 3}))},
        {"poke saturates low", A_POKE, {Tup({1, 2, 3}), I(2), I(INT32_MIN)}, gives(Tup({1, 0, 3}))},
        {"poke none cuts the tuple", A_POKE, {Tup({1, 2, 3}), I(2), N()}, gives(Tup({1}))},
        {"poke none at 1 empties it", A_POKE, {Tup({1, 2, 3}), L(true), N()}, gives(Tup({}))},
        {"poke past the length", A_POKE, {Tup({1, 2, 3}), I(4), I(1)}, fails(314)},
        {"poke 0", A_POKE, {Tup({1, 2, 3}), I(0), N()}, fails(314)},
        {"poke a decimal", A_POKE, {Tup({1, 2, 3}), I(1), D(2.0)}, fails(305)},
        {"poke by text", A_POKE, {Tup({1, 2, 3}), Str("1"), I(1)}, fails(305)},
        {"path reads", A_PATH, {Tup({7, 8, 9}), I(3), U()}, gives(I(9))},
        {"path reads past the length", A_PATH, {Tup({7, 8, 9}), I(4), U()}, gives(N())},
        {"path stores", A_PATH, {Tup({7, 8, 9}), I(1), I(1)}, gives(Tup({1, 8, 9}))},
        {"path stores none", A_PATH, {Tup({7, 8, 9}), I(3), N()}, gives(Tup({7, 8}))},
        {"path stores past the length", A_PATH, {Tup({7, 8, 9}), I(4), I(1)}, fails(314)},
        {"path by a word", A_PATH, {Tup({7, 8, 9}), word("x"), U()}, fails(305)},
    });
}

// Equal tuples must be equal cells past their length too, or hashes and
// exact comparisons would tell a cut tuple from a built one.
TEST(Tuple, CuttingClearsThePartsPastTheLength) {
    init_datatype_table();
    const Outcome cut = run_action(A_POKE, {Tup({1, 2, 3}), I(2), N()});
    ASSERT_EQ(cut.error, 0);
    // A comparison of values would not show leftover bytes past the length, so the check compares
    // whole cells.
    EXPECT_TRUE(same_cell(cut.value, Tup({1}))) << "poke 1.2.3 2 none left bytes behind";
}

// Block integers keep their low byte, so 300 becomes 300 - 256 = 44 and -1 becomes 255, where poke
// would store 255 for 300. A binary longer than ten bytes is cut to ten, whereas a block of eleven
// integers raises 314.
TEST(Tuple, Conversions) {
    // The source type picks the reading: a string is scanned as tuple text, an issue gives its raw
    // bytes, so "abc" is 97.98.99, and a file is refused although it holds the text 1.2.3. In
    // scanned text a part of 256 raises 305 and does not wrap.
    run_cases({
        {"from tuple", A_TO, {T(T_TUPLE), Tup({1, 2, 3})}, gives(Tup({1, 2, 3}))},
        {"from binary", A_TO, {T(T_TUPLE), Bin({1, 2})}, gives(Tup({1, 2}))},
        {"from an empty binary", A_TO, {T(T_TUPLE), Bin({})}, gives(Tup({}))},
        {"from binary: first ten bytes", A_TO, {T(T_TUPLE), Bin({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
         gives(Tup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
        {"from issue bytes", A_TO, {T(T_TUPLE), Text(T_ISSUE, "abc")}, gives(Tup({97, 98, 99}))},
        {"from block keeps low bytes", A_TO, {T(T_TUPLE), Block({I(1), I(2), I(300)})}, gives(Tup({1, 2, 44}))},
        {"from block: -1 is 255", A_TO, {T(T_TUPLE), Block({I(-1)})}, gives(Tup({255}))},
        {"from an empty block", A_TO, {T(T_TUPLE), Block({})}, gives(Tup({}))},
        {"from ten integers", A_TO, {T(T_TUPLE), Block({I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10)})},
         gives(Tup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
        {"from eleven integers", A_TO,
         {T(T_TUPLE), Block({I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11)})}, fails(314)},
        {"from a block with a decimal", A_TO, {T(T_TUPLE), Block({I(1), D(2.0)})}, fails(305)},
        {"from text", A_TO, {T(T_TUPLE), Str("1.2.3")}, gives(Tup({1, 2, 3}))},
        {"from text with a part too large", A_TO, {T(T_TUPLE), Str("1.2.256")}, fails(305)},
        {"from text that is no tuple", A_TO, {T(T_TUPLE), Str("1.2.x")}, fails(305)},
        {"from a file", A_TO, {T(T_TUPLE), Text(T_FILE, "1.2.3")}, fails(305)},
        {"from integer", A_TO, {T(T_TUPLE), I(5)}, fails(305)},
        {"from none", A_TO, {T(T_TUPLE), N()}, fails(305)},
        {"through a prototype", A_MAKE, {Tup({9}), Bin({4, 5})}, gives(Tup({4, 5}))},
    });
}

// Each part is a limit of its own: 5 may give 0 to 4, and 1 can give just 0. A part of 0 must
// still give 0, although a plain remainder by that part would divide by zero.
TEST(Tuple, RandomKeepsEveryPartBelowItself) {
    init_datatype_table();
    const uint32_t saved = set_random_seed(3);
    for (int i = 0; i < 200; ++i) {
        const Outcome o = run_action(A_RANDOM, {Tup({0, 1, 5, 255})});
        // Type and length are checked first, because the parts are then read straight through a
        // pointer.
        ASSERT_EQ(o.value.type, T_TUPLE) << describe(o);
        ASSERT_EQ(tuple_length(o.value), 4) << describe(o);
        const uint8_t* p = tuple_parts(o.value);
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] < 5) << "random 0.1.5.255 gave " << describe(o);
    }
    set_random_seed(saved);
}

TEST(Tuple, OrderOverTheLongerLength) {
    struct Row {
        const char* name;
        Value a, b;
        int expected_sign;
    } rows[] = {
        {"first unequal part decides", Tup({1, 2, 3}), Tup({1, 3, 0}), -1},
        {"missing parts count as 0", Tup({1, 2}), Tup({1, 2, 0, 0}), 0},
        {"a longer tuple with a nonzero part is larger", Tup({1, 2}), Tup({1, 2, 0, 1}), -1},
        {"empty equals all zeros", Tup({}), Tup({0, 0, 0}), 0},
        {"255 against 0", Tup({255}), Tup({0}), 1},
    };
    for (const Row& r : rows) {
        const int d = compare_tuples(r.a, r.b);
        // The rows fix the sign and not the size of the difference, so the result is reduced to
        // -1, 0 or 1 before it is checked.
        const int sign = (d > 0) - (d < 0);
        EXPECT_EQ(sign, r.expected_sign) << r.name << ": " << describe(r.a) << " against " << describe(r.b) << " gave " << d;
        // The same pair goes through the general comparison, which must order tuples as
        // compare_tuples does.
        const int v = compare_values(r.a, r.b, false);
        EXPECT_EQ((v > 0) - (v < 0), r.expected_sign) << r.name << " through compare_values";
    }
}

// The count says how many leading parts to turn round, and one past the length means the whole
// tuple: 100 on 1.2.3 gives 3.2.1, while 2 gives 2.1.3.
TEST(Tuple, ReverseParts) {
    struct Row {
        const char* name;
        Value tuple;
        uint32_t count;
        Value expected;
    } rows[] = {
        {"all parts", Tup({1, 2, 3}), 3, Tup({3, 2, 1})},
        {"a count past the length", Tup({1, 2, 3}), 100, Tup({3, 2, 1})},
        {"the first two", Tup({1, 2, 3}), 2, Tup({2, 1, 3})},
        {"one part", Tup({1, 2, 3}), 1, Tup({1, 2, 3})},
        {"empty", Tup({}), 5, Tup({})},
    };
    // The rows are taken by non-const reference because reverse_tuple changes the tuple in place;
    // the failure message therefore shows it after the call.
    for (Row& r : rows) {
        reverse_tuple(r.tuple, r.count);
        EXPECT_TRUE(same_cell(r.tuple, r.expected)) << r.name << ": expected " << describe(r.expected) << ", got "
                                                    << describe(r.tuple);
    }
}

}  // namespace
