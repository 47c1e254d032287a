// char!: one 8-bit character. Arithmetic wraps modulo 256.
#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/pair_tuple.h"

namespace {

// Runs char! actions on codes held in 32 bits and cut back to 8 when the result is written. For
// arithmetic, bitwise and comparison actions the dispatcher first turns the second operand into
// one int32_t, then a single switch computes the answer. Conversions take a separate path that
// checks the range of a number rather than wrapping it. Character and integer answers go into the
// shared cells char_result and integer_result, so a later result in the same cell replaces the
// earlier one.
Value* char_out(uint32_t code) {
    set_char(*char_result, code & 0xFF);
    return char_result;
}

Value* integer_out(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

// The second operand of actions 1..20 as a number: a char!'s code, an
// integer!, or a decimal! truncated toward zero. False for other datatypes.
bool operand_number(const Value& b, int32_t& n) {
    switch (b.type) {
    case T_CHAR: n = static_cast<int32_t>(as_char(b) & 0xFF); return true;
    case T_INTEGER: n = as_integer(b); return true;
    case T_DECIMAL: n = decimal_to_integer(as_decimal(b)); return true;
    default: return false;
    }
}

// Actions 1..20 with the code c and the operand n; the comparisons take n as
// unsigned, so a negative number is larger than every code.
Value* with_operand(const Value* args, int action, uint32_t c, int32_t n) {
    const auto u = static_cast<uint32_t>(n);
    const auto signed_c = static_cast<int32_t>(c);
    const bool is_char = args[1].type == T_CHAR;
    switch (action) {
    case A_ADD: return char_out(c + u);
    // Two characters give their distance as an integer!, still modulo 256: code 97 minus code 98
    // is 255, not -1. With a number as the operand the result stays a char!.
    case A_SUBTRACT: return is_char ? integer_out(static_cast<int32_t>((c - u) & 0xFF)) : char_out(c - u);
    case A_MULTIPLY: return char_out(c * u);
    case A_DIVIDE:
        if (n == 0) raise_error(ERR_ZERO_DIVIDE);
        // The division is signed so that a negative operand keeps its meaning: 10 divided by -3 is
        // -3, stored as 253. Unsigned division would give 0.
        return char_out(static_cast<uint32_t>(signed_c / n));
    case A_REMAINDER:
        if (n == 0) raise_error(ERR_ZERO_DIVIDE);
        return char_out(static_cast<uint32_t>(signed_c % n));
    case A_AND: return char_out(c & u);
    case A_OR: return char_out(c | (u & 0xFF));
    case A_XOR: return char_out(c ^ (u & 0xFF));
    case A_SAME:
    // The strict forms also need a char! operand: code 65 equals the integer 65 under A_EQUAL but
    // not here.
    case A_STRICT_EQUAL: return logic_out(is_char && signed_c == n);
    case A_EQUAL: return logic_out(signed_c == n);
    case A_NOT_EQUAL: return logic_out(signed_c != n);
    case A_STRICT_NOT_EQUAL: return logic_out(!(is_char && signed_c == n));
    case A_GREATER: return logic_out(c > u);
    case A_LESSER: return logic_out(c < u);
    case A_GREATER_OR_EQUAL: return logic_out(c >= u);
    case A_LESSER_OR_EQUAL: return logic_out(c <= u);
    case A_MINIMUM: return char_out(c < u ? c : u);
    case A_MAXIMUM: return char_out(c > u ? c : u);
    default: raise_cannot_use(T_CHAR, action);
    }
}

// Unlike arithmetic, conversion refuses 256 or -1 instead of wrapping it.
Value* char_from_integer(int32_t n) {
    if (n < 0 || n > 255) raise_error(ERR_OVERFLOW);
    return char_out(static_cast<uint32_t>(n));
}

Value* make_char(const Value& source) {
    switch (source.type) {
    case T_CHAR: return char_out(as_char(source));
    case T_INTEGER: return char_from_integer(as_integer(source));
    case T_DECIMAL: return char_from_integer(decimal_to_integer(as_decimal(source)));
    case T_STRING:
        if (series_length(source) == 1) return char_out(*bytes_at(series_of(source), index_of(source)));
        break;
    default: break;
    }
    raise_invalid_arg(source);
}

}  // namespace

Value* char_type_dispatch(Value* args, int action) {
    const uint32_t c = as_char(args[0]) & 0xFF;
    if (action >= A_ADD && action <= A_MAXIMUM) {
        int32_t n;
        if (operand_number(args[1], n)) return with_operand(args, action, c, n);
        // A null answer means the helper did not settle the action, so the error naming both
        // datatypes follows.
        if (Value* r = unrelated_equality(action)) return r;
        raise_type_words_error(ERR_EXPECT_SET, T_CHAR, args[1].type);
    }
    switch (action) {
    case A_COMPLEMENT: return char_out(~c);
    case A_RANDOM:
        if (is_truthy(args[1])) {
            set_random_seed(c);
            return unset_value;
        }
        // Zero must leave early because the next line takes a remainder by c.
        if (c == 0) return char_out(0);
        return char_out(random_number(is_truthy(args[2])) % c + 1);
    case A_ODD: return logic_out(c & 1);
    case A_EVEN: return logic_out(!(c & 1));
    case A_NEGATIVE: return false_value;
    case A_POSITIVE: return true_value;
    case A_ZERO: return logic_out(c == 0);
    // args[0] plays no part here: datatype! forwards these actions with the datatype itself in
    // that cell.
    case A_MAKE:
    case A_TO: return make_char(args[1]);
    default: raise_cannot_use(T_CHAR, action);
    }
}
