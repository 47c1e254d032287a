/*
 * Table tests of money! values, an amount held as a double with a currency of up to three letters.
 * The rows go through run_cases, which compares the answer of an action with gives or its error
 * code with fails. They cover arithmetic and its currency rule, comparisons, access to the two
 * parts, and conversion from other types.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include "support/words.h"

#include "runtime/symbols.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

using test_support::word;

// Currencies agree when the left one is a prefix of the right one, in any case, and the result
// keeps the left one. An empty currency is a prefix of "USD", so 1 + USD 1 works, but the other
// way round fails with 319. Dividing two moneys cancels the currency and gives a decimal, 3 / 2 =
// 1.5, while multiplying them is refused.
TEST(Money, Arithmetic) {
    run_cases({
        {"no currency agrees with any", A_ADD, {M(1), M(1, "USD")}, gives(M(2))},
        {"a currency needs the same on the right", A_ADD, {M(1, "USD"), M(1)}, fails(319)},
        {"currencies agree by prefix", A_ADD, {M(1, "US"), M(1, "USD")}, gives(M(2, "US"))},
        {"currencies agree in any case", A_SUBTRACT, {M(3, "usd"), M(1, "USD")}, gives(M(2, "usd"))},
        {"different currencies", A_ADD, {M(1, "EUR"), M(1, "USD")}, fails(319)},
        {"divide two moneys is decimal", A_DIVIDE, {M(3), M(2)}, gives(D(1.5))},
        {"multiply two moneys", A_MULTIPLY, {M(3), M(2)}, fails(304)},
        {"multiply by integer", A_MULTIPLY, {M(1.5, "USD"), I(3)}, gives(M(4.5, "USD"))},
        {"divide by decimal", A_DIVIDE, {M(3), D(2.0)}, gives(M(1.5))},
        {"divide by zero", A_DIVIDE, {M(3), I(0)}, fails(400)},
        {"divide by zero money", A_DIVIDE, {M(3), M(0)}, fails(400)},
        {"remainder", A_REMAINDER, {M(7), M(2)}, gives(M(1))},
        {"power with a number cannot combine", A_POWER, {M(2), I(2)}, fails(304)},
        {"add a string cannot combine", A_ADD, {M(2), Str("x")}, fails(304)},
        {"amounts keep the full double", A_ADD, {M(0.001), M(0.001)}, gives(M(0.002))},
        {"negate", A_NEGATE, {M(2, "USD")}, gives(M(-2, "USD"))},
        {"absolute", A_ABSOLUTE, {M(-2)}, gives(M(2))},
        {"complement is not served", A_COMPLEMENT, {M(2)}, fails(312)},
        {"zero", A_ZERO, {M(0)}, gives(L(true))},
        {"negative", A_NEGATIVE, {M(-0.5)}, gives(L(true))},
        {"odd", A_ODD, {M(3.2)}, gives(L(true))},
    });
}

// Equality allows for rounding: 0.1 + 0.2 is not exactly 0.3 as a double, yet counts as equal.
// Against an integer, equality answers false but ordering fails with 304. Minimum and maximum
// answer one of the operands with its own currency, so the maximum of 2 and USD 1 has none.
TEST(Money, Comparisons) {
    run_cases({
        {"equal amounts", A_EQUAL, {M(1.5), M(1.5, "USD")}, gives(L(true))},
        {"near-equal amounts", A_EQUAL, {M(0.1 + 0.2), M(0.3)}, gives(L(true))},
        {"greater", A_GREATER, {M(2), M(1)}, gives(L(true))},
        {"compared to integer is unequal", A_EQUAL, {M(1), I(1)}, gives(L(false))},
        {"not-equal to integer", A_NOT_EQUAL, {M(1), I(1)}, gives(L(true))},
        {"greater than integer cannot combine", A_GREATER, {M(1), I(1)}, fails(304)},
        {"minimum is the money", A_MINIMUM, {M(2, "USD"), M(1, "USD")}, gives(M(1, "USD"))},
        {"maximum is the money", A_MAXIMUM, {M(2), M(1, "USD")}, gives(M(2))},
    });
}

// Part 1 is the currency and part 2 the amount. Outside these, pick answers none but poke fails
// with 314. Pick truncates a decimal, 2.9 to 2, where a path refuses even 1.0. An unset third path
// argument reads, and another value stores.
TEST(Money, Parts) {
    run_cases({
        {"first is the currency", A_FIRST, {M(2, "USD")}, gives(Str("USD"))},
        {"second is the amount", A_SECOND, {M(2.5)}, gives(D(2.5))},
        {"pick true is the currency", A_PICK, {M(2, "EUR"), L(true)}, gives(Str("EUR"))},
        {"pick a truncated decimal", A_PICK, {M(2.5), D(2.9)}, gives(D(2.5))},
        {"pick outside is none", A_PICK, {M(2.5), I(3)}, gives(N())},
        {"path reads", A_PATH, {M(2.5, "USD"), I(1), U()}, gives(Str("USD"))},
        {"path needs an integer", A_PATH, {M(2.5), D(1.0), U()}, fails(311)},
        {"path sets the amount", A_PATH, {M(2.5, "USD"), I(2), I(7)}, gives(M(7, "USD"))},
        {"poke the currency", A_POKE, {M(2.5), I(1), Str("CHF")}, gives(M(2.5, "CHF"))},
        {"poke the currency from a word", A_POKE, {M(2.5), L(true), word("JPY")}, gives(M(2.5, "JPY"))},
        {"poke a long word", A_POKE, {M(2.5), I(1), word("EURO")}, fails(305)},
        {"poke a long currency", A_POKE, {M(2.5), I(1), Str("EURO")}, fails(305)},
        {"poke the amount from money", A_POKE, {M(2.5), I(2), M(1)}, fails(305)},
        {"poke outside", A_POKE, {M(2.5), I(0), I(1)}, fails(314)},
    });
}

// A block holds an optional currency word, an amount and optional integer cents, with nothing
// after them. The cents take the sign of the amount, so [-1 50] is -1.5 and not -0.5.
TEST(Money, Conversions) {
    run_cases({
        {"from money", A_TO, {T(T_MONEY), M(2, "USD")}, gives(M(2, "USD"))},
        {"from decimal", A_TO, {T(T_MONEY), D(1.25)}, gives(M(1.25))},
        {"from integer", A_MAKE, {T(T_MONEY), I(3)}, gives(M(3))},
        {"[1 50] adds cents", A_TO, {T(T_MONEY), Block({I(1), I(50)})}, gives(M(1.5))},
        {"[-1 50] subtracts cents", A_TO, {T(T_MONEY), Block({I(-1), I(50)})}, gives(M(-1.5))},
        {"[USD 1 50] has a currency", A_TO, {T(T_MONEY), Block({word("USD"), I(1), I(50)})}, gives(M(1.5, "USD"))},
        {"a currency word of four letters", A_TO, {T(T_MONEY), Block({word("EURO"), I(1)})}, fails(305)},
        {"a currency word alone", A_TO, {T(T_MONEY), Block({word("USD")})}, fails(305)},
        {"[2.5] alone", A_TO, {T(T_MONEY), Block({D(2.5)})}, gives(M(2.5))},
        {"empty block", A_TO, {T(T_MONEY), Block({})}, fails(305)},
        {"cents must be an integer", A_TO, {T(T_MONEY), Block({I(1), D(0.5)})}, fails(305)},
        {"nothing after the cents", A_TO, {T(T_MONEY), Block({I(1), I(2), I(3)})}, fails(305)},
        {"from money text", A_TO, {T(T_MONEY), Str("USD$1.50")}, gives(M(1.5, "USD"))},
        {"from number text", A_TO, {T(T_MONEY), Str("2.25")}, gives(M(2.25))},
        {"from text that is no money", A_TO, {T(T_MONEY), Str("ABCD$1")}, fails(305)},
        {"from none", A_TO, {T(T_MONEY), N()}, fails(305)},
    });
}

}  // namespace
