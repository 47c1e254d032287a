// integer!: 32-bit signed arithmetic; overflow is an error, never a wrap.
#include <climits>
#include <utility>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan.h"
#include "runtime/scan_values.h"

namespace {

// The result overwrites the first operand's cell, so whatever is still needed from args[0] must be
// read before this call.
Value* integer_out(Value* args, int32_t n) {
    set_integer(args[0], n);
    return args;
}

Value* logic_out(bool b) { return b ? true_value : false_value; }

int32_t checked_add(int32_t a, int32_t b) {
    int32_t n;
    // The builtin reports whether the exact sum fits; signed overflow in a plain a + b would be
    // undefined behaviour.
    if (__builtin_add_overflow(a, b, &n)) raise_error(ERR_OVERFLOW);
    return n;
}

int32_t checked_subtract(int32_t a, int32_t b) {
    int32_t n;
    if (__builtin_sub_overflow(a, b, &n)) raise_error(ERR_OVERFLOW);
    return n;
}

int32_t checked_multiply(int32_t a, int32_t b) {
    int32_t n;
    if (__builtin_mul_overflow(a, b, &n)) raise_error(ERR_OVERFLOW);
    return n;
}

// Datatypes that serve add and multiply with an integer as their second operand.
bool takes_swapped_operand(uint8_t type) {
    switch (type) {
    case T_DECIMAL: case T_MONEY: case T_TIME: case T_DATE: case T_PAIR: case T_TUPLE: return true;
    default: return false;
    }
}

// Actions that a decimal! second operand turns into decimal arithmetic.
bool goes_decimal(int action) {
    // Add and multiply are absent because takes_swapped_operand already claims a decimal! for
    // them. A_STRICT_EQUAL is absent too, so 1 and 1.0 are not strictly equal. The range test
    // below needs A_GREATER to A_MAXIMUM to stay consecutive.
    switch (action) {
    case A_SUBTRACT: case A_DIVIDE: case A_REMAINDER: case A_POWER: case A_SAME: case A_EQUAL:
    case A_NOT_EQUAL:
        return true;
    default:
        return action >= A_GREATER && action <= A_MAXIMUM;
    }
}

// Converts args[0] only; a caller holding two integers must first turn args[1] into a decimal!
// itself.
Value* run_as_decimal(Value* args, int action) {
    set_decimal(args[0], as_integer(args[0]));
    return decimal_type_dispatch(args, action);
}

// A second operand that is neither an integer! nor a char!.
Value* foreign_operand(Value* args, int action) {
    const Value& b = args[1];
    if ((action == A_ADD || action == A_MULTIPLY) && takes_swapped_operand(b.type)) {
        // Both actions commute, so 2 + 1.5 runs as 1.5 + 2 under the other type's dispatch. After
        // the swap b, a reference to args[1], names the integer.
        std::swap(args[0], args[1]);
        return dispatch_action(args, action);
    }
    if (action == A_SUBTRACT && b.type == T_MONEY) {
        // Subtraction does not commute, so the operands keep their places and the integer becomes
        // money in the currency of b.
        set_money(args[0], as_integer(args[0]), money_currency(b));
        return money_type_dispatch(args, action);
    }
    if (b.type == T_DECIMAL && goes_decimal(action)) return run_as_decimal(args, action);
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return false_value;
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return true_value;
    default: raise_type_words_error(ERR_EXPECT_SET, T_INTEGER, b.type);
    }
}

int32_t binary_to_integer(const Value& v) {
    const Series* s = series_of(v);
    const uint32_t n = units_left(s, index_of(v));
    uint32_t u = 0;
    // The first byte is the highest: 01 02 gives 258, four FF bytes give -1, no bytes give 0.
    // Bytes after the fourth are ignored.
    for (uint32_t i = 0; i < n && i < 4; ++i) u = u << 8 | *bytes_at(s, index_of(v) + i);
    return static_cast<int32_t>(u);
}

// The first 8 characters (all when fewer), every one a hex digit.
Value* integer_from_issue(Value* args, const Value& source) {
    const NumberText t = number_text(source);
    const uint32_t n = t.length < 8 ? t.length : 8;
    uint32_t u = 0;
    // Eight hex digits fill all 32 bits, so FFFFFFFF becomes -1 rather than an overflow.
    if (scan_hex(t.bytes, t.bytes + n, u, 0, 8) != t.bytes + n) raise_error_arg(ERR_INVALID_ARG, source);
    return integer_out(args, static_cast<int32_t>(u));
}

// The value of a text of one to nine digits after an optional minus, the
// commonest integer text, which always fits; false for any other text. A
// NUL byte, where number_text ends the text, is no digit: such a text is
// left to the general scan.
bool plain_digits(const uint8_t* bytes, uint32_t n, int32_t& out) {
    const uint32_t first = n && bytes[0] == '-' ? 1 : 0;
    // Turns away an empty text and a lone minus. Nine digits reach at most 999999999, below the
    // limit of 2147483647.
    if (n == first || n - first > 9) return false;
    int32_t value = 0;
    for (uint32_t i = first; i < n; i++) {
        // The subtraction is unsigned, so a character below '0' wraps to a huge number and the one
        // test d > 9 rejects both sides.
        const uint32_t d = bytes[i] - uint32_t{'0'};
        if (d > 9) return false;
        value = value * 10 + static_cast<int32_t>(d);
    }
    out = first ? -value : value;
    return true;
}

// An integer text (one too large for 32 bits stays the decimal! it scans as),
// else a decimal text truncated like a decimal!.
Value* integer_from_text(Value* args, const Value& source) {
    const Series* s = series_of(source);
    if (int32_t digits; plain_digits(bytes_at(s, index_of(source)), units_left(s, index_of(source)), digits))
        return integer_out(args, digits);
    const NumberText t = number_text(source);
    Value n;
    if (scan_whole(t, scan_integer, n)) {
        args[0] = n;
        return args;
    }
    // Reached only when the integer scan fails, as for 12.9, which becomes 12.
    if (scan_whole(t, scan_decimal, n))
        return integer_out(args, decimal_to_integer(as_decimal(n)));
    raise_error_arg(ERR_INVALID_ARG, source);
}

Value* make_integer(Value* args) {
    const Value& source = args[1];
    switch (source.type) {
    case T_NONE: return integer_out(args, 0);
    case T_LOGIC: return integer_out(args, as_logic(source) ? 1 : 0);
    case T_INTEGER: return integer_out(args, as_integer(source));
    // Only the low byte counts here, so code 0x141 gives 65, whereas arithmetic in
    // integer_type_dispatch takes the whole code.
    case T_CHAR: return integer_out(args, static_cast<int32_t>(as_char(source) & 0xFF));
    case T_DECIMAL: return integer_out(args, decimal_to_integer(as_decimal(source)));
    case T_TIME: return integer_out(args, time_seconds(source));
    case T_BINARY: return integer_out(args, binary_to_integer(source));
    case T_ISSUE: return integer_from_issue(args, source);
    default:
        if (is_string_type(source.type)) return integer_from_text(args, source);
        raise_error_arg(ERR_INVALID_ARG, source);
    }
}

}  // namespace

Value* integer_type_dispatch(Value* args, int action) {
    const int32_t a = as_integer(args[0]);
    int32_t b = 0;
    // Only the actions numbered from A_ADD to A_MAXIMUM take b from args[1]; the others leave b at
    // 0. A new binary action must be numbered inside this range to get its operand and the
    // foreign_operand handling.
    if (action >= A_ADD && action <= A_MAXIMUM) {
        if (args[1].type == T_INTEGER)
            b = as_integer(args[1]);
        else if (args[1].type == T_CHAR)
            b = static_cast<int32_t>(as_char(args[1]));
        else
            return foreign_operand(args, action);
    }
    switch (action) {
    case A_ADD: return integer_out(args, checked_add(a, b));
    case A_SUBTRACT: return integer_out(args, checked_subtract(a, b));
    case A_MULTIPLY: return integer_out(args, checked_multiply(a, b));
    case A_DIVIDE:
        if (b == 0) raise_error(ERR_ZERO_DIVIDE);
        // The quotient 2147483648 does not fit. This test must stay ahead of a % b, which is
        // undefined for the same pair.
        if (a == INT32_MIN && b == -1) raise_error(ERR_OVERFLOW);
        // An exact quotient stays an integer, 6 / 2 giving 3; otherwise both operands become
        // decimals, so 7 / 2 gives 3.5.
        if (a % b != 0) {
            set_decimal(args[1], b);
            return run_as_decimal(args, action);
        }
        return integer_out(args, a / b);
    case A_REMAINDER:
        if (b == 0) raise_error(ERR_ZERO_DIVIDE);
        // Any remainder by -1 is 0; answering it directly avoids the undefined INT32_MIN % -1.
        return integer_out(args, b == -1 ? 0 : a % b);
    case A_POWER:
        set_decimal(args[1], b);
        return run_as_decimal(args, action);
    case A_AND: return integer_out(args, a & b);
    case A_OR: return integer_out(args, a | b);
    case A_XOR: return integer_out(args, a ^ b);
    case A_SAME:
    case A_EQUAL: return logic_out(a == b);
    // A char! was widened into b above, so the type is tested again: a char! of code 65 equals 65
    // but not strictly.
    case A_STRICT_EQUAL: return logic_out(a == b && args[1].type == T_INTEGER);
    case A_NOT_EQUAL: return logic_out(a != b);
    case A_STRICT_NOT_EQUAL: return logic_out(!(a == b && args[1].type == T_INTEGER));
    case A_GREATER: return logic_out(a > b);
    case A_LESSER: return logic_out(a < b);
    case A_GREATER_OR_EQUAL: return logic_out(a >= b);
    case A_LESSER_OR_EQUAL: return logic_out(a <= b);
    case A_MINIMUM: return integer_out(args, a < b ? a : b);
    case A_MAXIMUM: return integer_out(args, a > b ? a : b);
    // Negating as 0 - a sends INT32_MIN, which has no positive counterpart, to the overflow error.
    case A_NEGATE: return integer_out(args, checked_subtract(0, a));
    case A_COMPLEMENT: return integer_out(args, ~a);
    case A_ABSOLUTE: return integer_out(args, a < 0 ? checked_subtract(0, a) : a);
    case A_RANDOM:
        if (is_truthy(args[1])) {
            set_random_seed(static_cast<uint32_t>(a));
            return unset_value;
        }
        return integer_out(args, random_range(a, is_truthy(args[2])));
    // The low bit is set for negative odd numbers too, where a % 2 would give -1.
    case A_ODD: return logic_out(a & 1);
    case A_EVEN: return logic_out(!(a & 1));
    case A_NEGATIVE: return logic_out(a < 0);
    case A_POSITIVE: return logic_out(a > 0);
    case A_ZERO: return logic_out(a == 0);
    case A_MAKE:
    case A_TO: return make_integer(args);
    default: raise_cannot_use(T_INTEGER, action);
    }
}
