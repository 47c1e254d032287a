/*
 * Checks decimal arithmetic, comparison, conversion and random numbers by running actions on
 * literal values and comparing each result, or the number of the error raised, with the expected
 * one. Arithmetic, comparisons and conversions go to run_cases as tables, a row being a name, an
 * action, its arguments and an outcome. Near equality is tested on decimal_near_equal itself, and
 * the comparison rows then show the same rule behind the actions. The random test also calls
 * run_action directly, since its results lie in ranges, and puts the generator's state back at the
 * end.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/random.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// The tolerance is relative, a few units in the last place, so it scales with the operands:
// neighbours near 1e300 are equal although their difference is enormous, while 0.0 and 1e-300 are
// not. In doubles 0.1 + 0.2 is 0.30000000000000004, one unit above 0.3.
TEST(Decimal, NearEquality) {
    struct Case {
        const char* name;
        double a, b;
        bool equal;
    } table[] = {
        {"0.1 + 0.2 is 0.3", 0.1 + 0.2, 0.3, true},
        {"identical", 2.5, 2.5, true},
        {"a few units in the last place", 1.0, std::nextafter(std::nextafter(1.0, 2.0), 2.0), true},
        {"far apart", 1.0, 1.0001, false},
        {"zero against tiny", 0.0, 1e-300, false},
        {"large neighbours", 1e300, std::nextafter(1e300, 0.0), true},
    };
    for (const Case& c : table)
        EXPECT_EQ(decimal_near_equal(c.a, c.b), c.equal)
            << c.name << ": expected " << (c.equal ? "equal" : "unequal") << " for " << decimal_text(c.a) << " and "
            << decimal_text(c.b);
}

TEST(Decimal, Arithmetic) {
    // The largest finite double; doubling it gives infinity, which must come back as error 401 and
    // not as a value.
    const double huge = std::numeric_limits<double>::max();
    // Remainder follows the truncated quotient: -7.5 by 2.0 is -3 whole times, leaving -1.5.
    // Complement works on the integer part, so 2.7 becomes 2 and then -3, and 1e10 is refused
    // because it does not fit 32 bits. A zero base gives 0.0 even for the exponent -3.0, where the
    // C library's pow would give infinity. A negative base is refused with 402 for the exponent
    // 0.5 but with 401 for 1.5.
    run_cases({
        {"add an integer", A_ADD, {D(1.5), I(2)}, gives(D(3.5))},
        {"subtract", A_SUBTRACT, {D(1.5), D(0.25)}, gives(D(1.25))},
        {"multiply", A_MULTIPLY, {D(1.5), D(2.0)}, gives(D(3.0))},
        {"overflow is an error", A_MULTIPLY, {D(huge), D(2.0)}, fails(401)},
        {"divide", A_DIVIDE, {D(1.0), D(4.0)}, gives(D(0.25))},
        {"divide by zero", A_DIVIDE, {D(1.0), D(0.0)}, fails(400)},
        {"divide by integer zero", A_DIVIDE, {D(1.0), I(0)}, fails(400)},
        {"remainder has the dividend's sign", A_REMAINDER, {D(-7.5), D(2.0)}, gives(D(-1.5))},
        {"remainder by zero", A_REMAINDER, {D(1.0), D(0.0)}, fails(400)},
        {"root of a negative", A_POWER, {D(-8.0), D(0.5)}, fails(402)},
        {"negative base, -1 exponent", A_POWER, {D(-2.0), D(-1.0)}, gives(D(-0.5))},
        {"negative base, whole exponent", A_POWER, {D(-2.0), I(3)}, gives(D(-8.0))},
        {"negative base, 1.5 is not a number", A_POWER, {D(-2.0), D(1.5)}, fails(401)},
        {"zero base", A_POWER, {D(0.0), D(-3.0)}, gives(D(0.0))},
        {"zero exponent", A_POWER, {D(-3.0), D(0.0)}, gives(D(1.0))},
        {"negate", A_NEGATE, {D(2.5)}, gives(D(-2.5))},
        {"absolute", A_ABSOLUTE, {D(-2.5)}, gives(D(2.5))},
        {"complement is an integer", A_COMPLEMENT, {D(2.7)}, gives(I(-3))},
        {"complement out of range", A_COMPLEMENT, {D(1e10)}, fails(401)},
        {"and is not served", A_AND, {D(1.0), D(1.0)}, fails(312)},
        {"add a string cannot combine", A_ADD, {D(1.0), Str("1")}, fails(304)},
        {"add a char cannot combine", A_ADD, {D(1.0), C('a')}, fails(304)},
        {"subtract money gives money", A_SUBTRACT, {D(5.0), M(2.0, "EUR")}, gives(M(3.0, "EUR"))},
        {"add swaps onto money", A_ADD, {D(0.5), M(2.0, "EUR")}, gives(M(2.5, "EUR"))},
    });
}

TEST(Decimal, Comparisons) {
    // Ordering uses near equality too: 0.1 + 0.2 is slightly above 0.3, yet "greater" is false and
    // "greater or equal" is true. Strict equality also compares the datatypes, so 1.0 and the
    // integer 1 differ. Unrelated datatypes are merely unequal, while ordering them is error 304.
    // Minimum converts an integer operand, so the answer is 0.0 and not 0.
    run_cases({
        {"0.1 + 0.2 = 0.3", A_EQUAL, {D(0.1 + 0.2), D(0.3)}, gives(L(true))},
        {"0.1 + 0.2 > 0.3 is false", A_GREATER, {D(0.1 + 0.2), D(0.3)}, gives(L(false))},
        {"0.1 + 0.2 >= 0.3", A_GREATER_OR_EQUAL, {D(0.1 + 0.2), D(0.3)}, gives(L(true))},
        {"equal to integer", A_EQUAL, {D(1.0), I(1)}, gives(L(true))},
        {"not strictly equal to integer", A_STRICT_EQUAL, {D(1.0), I(1)}, gives(L(false))},
        {"strictly equal", A_STRICT_EQUAL, {D(1.0), D(1.0)}, gives(L(true))},
        {"strictly not equal to integer", A_STRICT_NOT_EQUAL, {D(1.0), I(1)}, gives(L(true))},
        {"unrelated is unequal", A_EQUAL, {D(1.0), N()}, gives(L(false))},
        {"unrelated not-equal", A_NOT_EQUAL, {D(1.0), N()}, gives(L(true))},
        {"lesser", A_LESSER, {D(1.0), D(1.5)}, gives(L(true))},
        {"greater than a logic cannot combine", A_GREATER, {D(1.0), L(true)}, fails(304)},
        {"minimum", A_MINIMUM, {D(1.0), I(0)}, gives(D(0.0))},
        {"maximum", A_MAXIMUM, {D(1.0), I(0)}, gives(D(1.0))},
        {"odd integer part", A_ODD, {D(3.7)}, gives(L(true))},
        {"even of a huge value", A_EVEN, {D(1e300)}, gives(L(true))},
        {"negative", A_NEGATIVE, {D(-0.1)}, gives(L(true))},
        {"positive", A_POSITIVE, {D(0.1)}, gives(L(true))},
        {"zero", A_ZERO, {D(0.0)}, gives(L(true))},
    });
}

TEST(Decimal, Conversions) {
    // The first argument is the target datatype. A block is read as a mantissa and a power of ten:
    // [15 -1] is 15 * 10^-1 = 1.5. The extreme exponents must end at once, in error 401 or in 0.0,
    // and a zero mantissa stays 0.0 whatever the exponent.
    run_cases({
        {"from integer", A_TO, {T(T_DECIMAL), I(3)}, gives(D(3.0))},
        {"from char", A_TO, {T(T_DECIMAL), C('A')}, gives(D(65.0))},
        {"from true", A_TO, {T(T_DECIMAL), L(true)}, gives(D(1.0))},
        {"from time", A_TO, {T(T_DECIMAL), Time(1, 500000000)}, gives(D(1.5))},
        {"[1 3] is 1000", A_TO, {T(T_DECIMAL), Block({I(1), I(3)})}, gives(D(1000.0))},
        {"[15 -1] is 1.5", A_TO, {T(T_DECIMAL), Block({I(15), I(-1)})}, gives(D(1.5))},
        {"huge exponent overflows without looping", A_TO, {T(T_DECIMAL), Block({I(1), I(INT32_MAX)})}, fails(401)},
        {"very negative exponent reaches zero", A_TO, {T(T_DECIMAL), Block({I(1), I(INT32_MIN)})}, gives(D(0.0))},
        {"zero mantissa, huge exponent", A_TO, {T(T_DECIMAL), Block({I(0), I(INT32_MAX)})}, gives(D(0.0))},
        {"three values", A_TO, {T(T_DECIMAL), Block({I(1), I(2), I(3)})}, fails(305)},
        {"a word in the block", A_TO, {T(T_DECIMAL), Block({I(1), N()})}, fails(305)},
        {"from text", A_TO, {T(T_DECIMAL), Str("1,5")}, gives(D(1.5))},
        {"from exponent text", A_TO, {T(T_DECIMAL), Str("-2e3")}, gives(D(-2000.0))},
        {"from text that is no number", A_TO, {T(T_DECIMAL), Str("1.5x")}, fails(305)},
        {"only string! is read", A_TO, {T(T_DECIMAL), Text(T_FILE, "1.5")}, fails(305)},
        {"from money", A_TO, {T(T_DECIMAL), M(1.0)}, fails(305)},
        {"from none", A_TO, {T(T_DECIMAL), N()}, fails(305)},
    });
}

TEST(Decimal, Random) {
    init_datatype_table();
    // Setting a seed returns the earlier state, which is kept so that this test leaves the
    // sequence as it found it.
    const uint32_t saved = set_random_seed(7);
    run_cases({
        {"a fraction below one is itself", A_RANDOM, {D(0.5)}, gives(D(0.5))},
        {"a fraction above minus one is itself", A_RANDOM, {D(-0.5)}, gives(D(-0.5))},
    });
    for (int i = 0; i < 100; ++i) {
        const double up = as_decimal(run_action(A_RANDOM, {D(3.9)}).value);
        const double huge = as_decimal(run_action(A_RANDOM, {D(1e300)}).value);
        const double down = as_decimal(run_action(A_RANDOM, {D(-1e300)}).value);
        // The fraction is dropped before drawing: 3.9 counts as 3, so 4 must not appear.
        EXPECT_TRUE(up == 1.0 || up == 2.0 || up == 3.0) << "random 3.9 gave " << decimal_text(up);
        // A limit beyond 32 bits is held to the integer range, and the result is still a decimal.
        EXPECT_TRUE(huge >= 1.0 && huge <= 2147483647.0) << "random 1e300 gave " << decimal_text(huge);
        EXPECT_TRUE(down <= -1.0 && down >= -2147483648.0) << "random -1e300 gave " << decimal_text(down);
    }
    set_random_seed(saved);
}

}  // namespace
