// pair!: two 32-bit coordinates. Coordinate arithmetic wraps modulo 2^32;
// only a quotient that no coordinate can hold overflows.
#include <cstdint>
#include <cmath>

#include "runtime/datatypes.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/pair_tuple.h"

namespace {

// Evaluates the actions of pair! values. pair_type_dispatch unpacks x and y from cell 0 and hands
// arithmetic and comparison to with_pair, with_integer or with_decimal by the type of the second
// operand; the other actions are answered from its own switch. Computed answers are written to
// shared cells, result_value for a pair and integer_result for a single coordinate, so the next
// answer of the same kind overwrites the last. Storing a coordinate is different: it changes cell
// 0 and returns the argument cells.
Value* pair_out(int32_t x, int32_t y) {
    set_pair(*result_value, x, y);
    return result_value;
}

Value* integer_out(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

// Unsigned arithmetic is modular, and the conversion back to int32_t keeps
// the low 32 bits.
int32_t wrapped(uint32_t u) { return static_cast<int32_t>(u); }
// Signed overflow is undefined in C++, hence the detour through uint32_t: 2147483647 + 1 becomes
// 2147483648 there and reads back as -2147483648.
int32_t add_wrapped(int32_t a, int32_t b) { return wrapped(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t subtract_wrapped(int32_t a, int32_t b) { return wrapped(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// The low 32 bits of a product do not depend on the signs, so negative factors work as well: -2 *
// 3 gives -6, while 65536 * 65536 gives 0.
int32_t multiply_wrapped(int32_t a, int32_t b) { return wrapped(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// A double truncated toward zero and wrapped modulo 2^32 like the coordinate
// arithmetic; an infinite product cannot be held at all.
int32_t truncate_wrapped(double d) {
    // Rejects NaN as well as the infinities; neither has an integer value to wrap.
    if (!std::isfinite(d)) raise_error(ERR_OVERFLOW);
    const double low = std::fmod(std::trunc(d), 4294967296.0);  // within +-2^32, exact
    // A negative double cannot be converted to uint32_t directly, so int64_t comes first: -3.7
    // truncates to -3, becomes 4294967293 and wraps back to -3. In the same way 4294967301.5 ends
    // as 5.
    return wrapped(static_cast<uint32_t>(static_cast<int64_t>(low)));
}

int32_t quotient(int32_t a, int32_t b) {
    // The one quotient out of range: -2147483648 / -1 would be 2147483648. Division by zero is not
    // tested here, so a caller must have ruled it out.
    if (a == INT32_MIN && b == -1) raise_error(ERR_OVERFLOW);
    return a / b;
}

// INT32_MIN % -1 is undefined in C++, although the remainder by -1 is 0 for every a. Otherwise the
// sign follows the dividend: -7 and 3 give -1. As with quotient, b must not be 0.
int32_t remainder_of(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

Value* with_pair(int action, int32_t x, int32_t y, const Value& b) {
    const int32_t bx = pair_x(b);
    const int32_t by = pair_y(b);
    switch (action) {
    case A_ADD: return pair_out(add_wrapped(x, bx), add_wrapped(y, by));
    case A_SUBTRACT: return pair_out(subtract_wrapped(x, bx), subtract_wrapped(y, by));
    case A_MULTIPLY: return pair_out(multiply_wrapped(x, bx), multiply_wrapped(y, by));
    case A_DIVIDE:
        // Both divisors are tested before either quotient is taken, so 6x4 divided by 2x0 raises
        // the zero-divide error and yields no partial pair.
        if (bx == 0 || by == 0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(quotient(x, bx), quotient(y, by));
    case A_REMAINDER:
        if (bx == 0 || by == 0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(remainder_of(x, bx), remainder_of(y, by));
    // Equality needs both coordinates to match, and one difference is enough for inequality: 1x2
    // and 1x3 are not equal.
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return logic_out(x == bx && y == by);
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return logic_out(x != bx || y != by);
    // Taken for each coordinate on its own, so the answer may be neither operand: the minimum of
    // 1x9 and 5x2 is 1x2.
    case A_MINIMUM: return pair_out(smaller(x, bx), smaller(y, by));
    case A_MAXIMUM: return pair_out(larger(x, bx), larger(y, by));
    default: raise_type_words_error(ERR_EXPECT_SET, T_PAIR, T_PAIR);
    }
}

// For an operand that is no match for a pair!. A null from unrelated_equality means the action has
// no answer for unrelated types, and the error then names both.
Value* unrelated_operand(int action, const Value& b) {
    if (Value* r = unrelated_equality(action)) return r;
    raise_type_words_error(ERR_EXPECT_SET, T_PAIR, b.type);
}

// Applies n to both coordinates, so 10x20 minus 3 is 7x17. The operand b is passed along only for
// unrelated_operand, which needs its type.
Value* with_integer(int action, int32_t x, int32_t y, int32_t n, const Value& b) {
    switch (action) {
    case A_ADD: return pair_out(add_wrapped(x, n), add_wrapped(y, n));
    case A_SUBTRACT: return pair_out(subtract_wrapped(x, n), subtract_wrapped(y, n));
    case A_MULTIPLY: return pair_out(multiply_wrapped(x, n), multiply_wrapped(y, n));
    case A_DIVIDE:
        if (n == 0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(quotient(x, n), quotient(y, n));
    case A_REMAINDER:
        if (n == 0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(remainder_of(x, n), remainder_of(y, n));
    default: return unrelated_operand(action, b);
    }
}

// The remainder of a coordinate by d truncated; fmod is exact, and its result
// is no larger than the coordinate.
int32_t remainder_by_decimal(int32_t a, double truncated) {
    return static_cast<int32_t>(std::fmod(static_cast<double>(a), truncated));
}

Value* with_decimal(int action, int32_t x, int32_t y, double d, const Value& b) {
    switch (action) {
    case A_ADD:
    case A_SUBTRACT: {
        // The decimal is truncated before the sum, so 10x20 plus 2.9 is 12x22.
        const int32_t n = truncate_wrapped(d);
        return action == A_ADD ? pair_out(add_wrapped(x, n), add_wrapped(y, n))
                               : pair_out(subtract_wrapped(x, n), subtract_wrapped(y, n));
    }
    // Here the fraction takes part and only the product is truncated: 3x5 times 1.5 is 4.5 and
    // 7.5, giving 4x7. Truncating the factor first would give 3x5.
    case A_MULTIPLY: return pair_out(truncate_wrapped(x * d), truncate_wrapped(y * d));
    case A_DIVIDE:
        if (d == 0.0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(decimal_to_integer(x / d), decimal_to_integer(y / d));
    case A_REMAINDER: {
        // Unlike division, the remainder uses a whole divisor: 3.9 counts as 3, so 10x7 leaves
        // 1x1. A divisor such as 0.5 truncates to 0 and raises the zero-divide error.
        const double n = std::trunc(d);
        if (n == 0.0) raise_error(ERR_ZERO_DIVIDE);
        return pair_out(remainder_by_decimal(x, n), remainder_by_decimal(y, n));
    }
    default: return unrelated_operand(action, b);
    }
}

// A new coordinate: an integer!, or a decimal! truncated.
int32_t coordinate_of(const Value& v) {
    if (v.type == T_INTEGER) return as_integer(v);
    if (v.type == T_DECIMAL) return decimal_to_integer(as_decimal(v));
    raise_invalid_arg(v);
}

Value* pick_coordinate(const Value* args, int32_t part) {
    if (part == 1) return integer_out(pair_x(args[0]));
    if (part == 2) return integer_out(pair_y(args[0]));
    // Reading a position other than 1 or 2 answers none, whereas poke_coordinate raises an error
    // for it.
    return none_value;
}

// Changes the pair in its own cell, where a set-path puts it back from.
Value* poke_coordinate(Value* args, int32_t part, const Value& index, const Value& data) {
    // The position is tested before the new value is converted, so a bad position is reported
    // first and the pair stays as it was.
    if (part != 1 && part != 2) raise_error_arg(ERR_OUT_OF_RANGE, index);
    const int32_t n = coordinate_of(data);
    if (part == 1)
        set_pair(args[0], n, pair_y(args[0]));
    else
        set_pair(args[0], pair_x(args[0]), n);
    return args;
}

bool names_boot_word(const Value& word, uint32_t boot_word) {
    const uint32_t symbol = boot_word_symbols[boot_word];
    // A boot word whose symbol is 0 matches nothing. Comparing canonical symbols lets spellings
    // that share one select the same coordinate.
    return symbol && canonical_symbol(word_symbol(word)) == canonical_symbol(symbol);
}

// A path selector: the words x and y, or a position as an integer!.
int32_t path_part(const Value& selector) {
    // The integer is not range-checked here; pick_coordinate and poke_coordinate each treat a bad
    // position in their own way.
    if (selector.type == T_INTEGER) return as_integer(selector);
    if (is_word_type(selector.type)) {
        if (names_boot_word(selector, BW_X)) return 1;
        if (names_boot_word(selector, BW_Y)) return 2;
    }
    raise_error_arg(ERR_INVALID_PATH, selector);
}

// At most two numbers: x from the first, y from the second (0 when absent).
Value* pair_from_block(const Value& source) {
    const Series* s = series_of(source);
    const uint32_t n = units_left(s, index_of(source));
    // Only values from the block's index onward count, so a longer block is accepted when at most
    // two remain.
    if (n > 2) raise_invalid_arg(source);
    int32_t coordinates[2] = {0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        const Value& v = *block_at(s, index_of(source) + i);
        // Tested here although coordinate_of also rejects other types, so that the error carries
        // the whole block and not the single value.
        if (v.type != T_INTEGER && v.type != T_DECIMAL) raise_invalid_arg(source);
        coordinates[i] = coordinate_of(v);
    }
    return pair_out(coordinates[0], coordinates[1]);
}

Value* make_pair(const Value& source) {
    switch (source.type) {
    case T_NONE: return pair_out(0, 0);
    case T_PAIR: return pair_out(pair_x(source), pair_y(source));
    // One number fills both coordinates: 7 makes 7x7, while a block holding only 7 makes 7x0.
    case T_INTEGER: return pair_out(as_integer(source), as_integer(source));
    case T_DECIMAL: {
        const int32_t n = decimal_to_integer(as_decimal(source));
        return pair_out(n, n);
    }
    case T_STRING: {
        Value p;
        if (!scan_whole(number_text(source), scan_pair, p)) raise_invalid_arg(source);
        return pair_out(pair_x(p), pair_y(p));
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH:
        return pair_from_block(source);
    default: raise_invalid_arg(source);
    }
}

}  // namespace

int compare_pairs(const Value& a, const Value& b) {
    // Compares and does not subtract, since a difference of two coordinates can overflow. With y
    // deciding first, 9x1 sorts before 1x2.
    if (pair_y(a) != pair_y(b)) return pair_y(a) < pair_y(b) ? -1 : 1;
    if (pair_x(a) != pair_x(b)) return pair_x(a) < pair_x(b) ? -1 : 1;
    return 0;
}

void reverse_pair(Value& pair) { set_pair(pair, pair_y(pair), pair_x(pair)); }

Value* pair_type_dispatch(Value* args, int action) {
    const int32_t x = pair_x(args[0]);
    const int32_t y = pair_y(args[0]);
    // The range test relies on the action codes from A_ADD to A_MAXIMUM being consecutive and all
    // taking a second operand in cell 1.
    if (action >= A_ADD && action <= A_MAXIMUM) {
        const Value& b = args[1];
        switch (b.type) {
        case T_PAIR: return with_pair(action, x, y, b);
        case T_INTEGER: return with_integer(action, x, y, as_integer(b), b);
        case T_DECIMAL: return with_decimal(action, x, y, as_decimal(b), b);
        default: return unrelated_operand(action, b);
        }
    }
    switch (action) {
    // Wraps like a subtraction, so -2147483648 negates to itself; A_ABSOLUTE leaves that
    // coordinate negative for the same reason.
    case A_NEGATE: return pair_out(subtract_wrapped(0, x), subtract_wrapped(0, y));
    case A_ABSOLUTE:
        return pair_out(x < 0 ? subtract_wrapped(0, x) : x, y < 0 ? subtract_wrapped(0, y) : y);
    case A_RANDOM: {
        const bool secure = is_truthy(args[2]);
        // Drawn in a statement of its own because C++ does not fix the order in which arguments
        // are evaluated; x must take its random number before y.
        const int32_t rx = random_range(x, secure);
        return pair_out(rx, random_range(y, secure));
    }
    // Both coordinates must agree in these tests, so 3x4 is neither odd nor even, and -1x1 neither
    // negative nor positive.
    case A_ODD: return logic_out((x & 1) && (y & 1));
    case A_EVEN: return logic_out(!(x & 1) && !(y & 1));
    case A_NEGATIVE: return logic_out(x < 0 && y < 0);
    // Zero passes this test, so 0x0 answers true both here and for A_ZERO.
    case A_POSITIVE: return logic_out(x >= 0 && y >= 0);
    case A_ZERO: return logic_out(x == 0 && y == 0);
    case A_FIRST: return integer_out(x);
    case A_SECOND: return integer_out(y);
    case A_PICK: return pick_coordinate(args, part_index(args[1]));
    case A_POKE: return poke_coordinate(args, part_index(args[1]), args[1], args[2]);
    case A_PATH: {
        const int32_t part = path_part(args[1]);
        return is_setting(args[2]) ? poke_coordinate(args, part, args[1], args[2]) : pick_coordinate(args, part);
    }
    case A_MAKE:
    case A_TO: return make_pair(args[1]);
    default: raise_cannot_use(T_PAIR, action);
    }
}
