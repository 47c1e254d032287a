// decimal!: 64-bit IEEE arithmetic, compared with near-equality.
#include <cmath>
#include <utility>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"

// Runs an action on the decimal! in args[0] and leaves the answer in that same cell, or answers
// one of the shared true and false values. decimal_type_dispatch reads a numeric second operand as
// a double and hands one of another type to foreign_operand. Comparisons go through
// decimal_near_equal, so values a few roundings apart count as equal. Decimal results pass through
// decimal_out, which refuses NaN and infinity before the cell is written.
bool decimal_near_equal(double a, double b) {
    // Settles equal infinities too, whose difference below would be NaN and would make them
    // unequal.
    if (a == b) return true;
    // A sixteenth of the difference vanishes when added back to either side
    // exactly when the two lie within a few units in the last place.
    const long double d = static_cast<long double>(a) * 0.0625L - static_cast<long double>(b) * 0.0625L;
    // With 0.1 + 0.2 against 0.3 the difference is 2^-54, and a sixteenth of it is lost in
    // rounding, so they are equal. 1.0 and 1.0 + 2^-48 differ by 16 steps; a sixteenth is one
    // whole step, so the sum moves.
    const double b2 = static_cast<double>(d + b);
    const double a2 = static_cast<double>(a - d);
    // Both sides must hold, because the spacing of doubles changes at powers of two and one side
    // may absorb what the other does not.
    return b2 - b == 0.0 && a2 - a == 0.0;
}

void check_finite(double d) {
    if (!std::isfinite(d)) raise_error(ERR_OVERFLOW);
}

int32_t decimal_to_integer(double d) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // The test comes before the cut: 2147483647.5 is an error although its whole part would fit.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) raise_error(ERR_OVERFLOW);
    return static_cast<int32_t>(d);
}

// The text runs from the value's position to the tail or the first zero byte. The result points
// into the series, so it must not outlive a change to it.
NumberText number_text(const Value& v) {
    const Series* s = series_of(v);
    const uint8_t* bytes = bytes_at(s, index_of(v));
    const uint32_t n = units_left(s, index_of(v));
    uint32_t length = 0;
    while (length < n && bytes[length]) ++length;
    return NumberText{bytes, length};
}

bool scan_whole(const NumberText& t, const uint8_t* (*scanner)(const uint8_t*, uint32_t, Value&), Value& out) {
    set_none(out);
    // The scanner has to stop exactly at the end: stopping after the 12 of "12abc" gives false.
    // Empty text is refused without calling it.
    return t.length && scanner(t.bytes, t.length, out) == t.bytes + t.length;
}

namespace {

Value* decimal_out(Value* args, double d) {
    check_finite(d);
    set_decimal(args[0], d);
    return args;
}

Value* logic_out(bool b) { return b ? true_value : false_value; }

// A second operand that is neither a decimal! nor an integer!.
Value* foreign_operand(Value* args, int action, double a) {
    const Value& b = args[1];
    // The order of these operands does not matter for add and multiply, so they are swapped and
    // the action is handed on with the other type in front.
    if ((action == A_ADD || action == A_MULTIPLY) && (b.type == T_TIME || b.type == T_MONEY || b.type == T_PAIR)) {
        std::swap(args[0], args[1]);
        return dispatch_action(args, action);
    }
    // Subtraction cannot be swapped, so it is worked out here; the answer is money in the currency
    // of the second operand.
    if (action == A_SUBTRACT && b.type == T_MONEY) {
        const double d = a - money_amount(b);
        check_finite(d);
        set_money(args[0], d, money_currency(b));
        return args;
    }
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return false_value;
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return true_value;
    default: raise_type_words_error(ERR_EXPECT_SET, T_DECIMAL, b.type);
    }
}

double power(double a, double b) {
    // Tested before the exponent, so 0 to the power 0 is 0, and 0 to the power -1 is 0 instead of
    // infinity.
    if (a == 0.0) return 0.0;
    if (b == 0.0) return 1.0;
    // A negative base passes with -1 or an exponent from 1 up. With 1.5 pow gives NaN, which
    // decimal_out then reports as an overflow.
    if (a < 0.0 && b < 1.0 && b != -1.0) raise_error(ERR_POSITIVE);
    return std::pow(a, b);
}

bool is_number(const Value& v) { return v.type == T_INTEGER || v.type == T_DECIMAL; }
double number_of(const Value& v) { return v.type == T_INTEGER ? as_integer(v) : as_decimal(v); }

// [m e] is m x 10^e. The loop ends at 0 or on overflow, so a huge exponent
// costs a few hundred steps at most.
double scaled_by_power_of_ten(double m, double e) {
    // A fraction left in e is ignored: 1.5 with 2.7 is multiplied twice and gives 150.
    for (; e >= 1.0 && m != 0.0; e -= 1.0) {
        m *= 10.0;
        check_finite(m);
    }
    for (; e <= -1.0 && m != 0.0; e += 1.0) m *= 0.1;
    return m;
}

Value* make_decimal(Value* args) {
    const Value& source = args[1];
    switch (source.type) {
    case T_DECIMAL: return decimal_out(args, as_decimal(source));
    case T_INTEGER: return decimal_out(args, as_integer(source));
    case T_CHAR: return decimal_out(args, as_char(source));
    case T_LOGIC: return decimal_out(args, as_logic(source) ? 1.0 : 0.0);
    // 90 seconds and 500000000 nanoseconds become 90.5.
    case T_TIME: return decimal_out(args, time_seconds(source) + time_nanoseconds(source) * 1e-9);
    case T_STRING: {
        Value d;
        if (scan_whole(number_text(source), scan_decimal, d)) return decimal_out(args, as_decimal(d));
        break;
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH: {
        const Series* s = series_of(source);
        const uint32_t i = index_of(source);
        // Exactly two numbers must remain from the block's position; [1.5 3] gives 1500. Anything
        // else falls to the error at the end.
        if (units_left(s, i) == 2 && is_number(*block_at(s, i)) && is_number(*block_at(s, i + 1)))
            return decimal_out(args, scaled_by_power_of_ten(number_of(*block_at(s, i)), number_of(*block_at(s, i + 1))));
        break;
    }
    default: break;
    }
    raise_error_arg(ERR_INVALID_ARG, source);
}

}  // namespace

Value* decimal_type_dispatch(Value* args, int action) {
    const double a = as_decimal(args[0]);
    double b = 0.0;
    if (action >= A_ADD && action <= A_MAXIMUM) {
        if (args[1].type == T_DECIMAL)
            b = as_decimal(args[1]);
        else if (args[1].type == T_INTEGER)
            b = as_integer(args[1]);
        else
            return foreign_operand(args, action, a);
    }
    if (action >= A_SAME && action <= A_MAXIMUM) {
        // Near-equal values give a difference of exactly 0, which keeps the orderings in step: for
        // 0.1 + 0.2 and 0.3, greater is false while both or-equal forms are true.
        const double d = decimal_near_equal(a, b) ? 0.0 : a - b;
        const bool same_type = args[1].type == T_DECIMAL;
        switch (action) {
        case A_SAME:
        case A_EQUAL: return logic_out(d == 0.0);
        case A_STRICT_EQUAL: return logic_out(d == 0.0 && same_type);
        case A_NOT_EQUAL: return logic_out(d != 0.0);
        case A_STRICT_NOT_EQUAL: return logic_out(!(d == 0.0 && same_type));
        case A_GREATER: return logic_out(d > 0.0);
        case A_LESSER: return logic_out(d < 0.0);
        case A_GREATER_OR_EQUAL: return logic_out(d >= 0.0);
        case A_LESSER_OR_EQUAL: return logic_out(d <= 0.0);
        // A near tie answers the first operand, here and for the maximum; an integer! that wins
        // comes back as a decimal!.
        case A_MINIMUM: return decimal_out(args, d <= 0.0 ? a : b);
        default: return decimal_out(args, d >= 0.0 ? a : b);
        }
    }
    switch (action) {
    case A_ADD: return decimal_out(args, a + b);
    case A_SUBTRACT: return decimal_out(args, a - b);
    case A_MULTIPLY: return decimal_out(args, a * b);
    case A_DIVIDE:
        if (b == 0.0) raise_error(ERR_ZERO_DIVIDE);
        return decimal_out(args, a / b);
    case A_REMAINDER:
        if (b == 0.0) raise_error(ERR_ZERO_DIVIDE);
        return decimal_out(args, std::fmod(a, b));
    case A_POWER: return decimal_out(args, power(a, b));
    case A_NEGATE: return decimal_out(args, -a);
    case A_COMPLEMENT:
        set_integer(args[0], ~decimal_to_integer(a));
        return args;
    case A_ABSOLUTE: return decimal_out(args, std::fabs(a));
    case A_RANDOM: {
        // /seed is not served: a decimal always draws.
        const double limited = std::fmax(std::fmin(a, 2147483647.0), -2147483648.0);
        const int32_t n = static_cast<int32_t>(limited);
        // A limit between -1 and 1 is cut to 0 and comes back unchanged: 0.5 stays 0.5.
        if (n == 0) return args;
        return decimal_out(args, random_range(n, is_truthy(args[2])));
    }
    // The fraction is dropped first, so 3.7 is odd. The remainder of a negative odd number is -1,
    // hence the test against 0 and not 1.
    case A_ODD: return logic_out(std::fmod(std::trunc(a), 2.0) != 0.0);
    case A_EVEN: return logic_out(std::fmod(std::trunc(a), 2.0) == 0.0);
    case A_NEGATIVE: return logic_out(a < 0.0);
    case A_POSITIVE: return logic_out(a > 0.0);
    case A_ZERO: return logic_out(a == 0.0);
    case A_MAKE:
    case A_TO: return make_decimal(args);
    default: raise_cannot_use(T_DECIMAL, action);
    }
}
