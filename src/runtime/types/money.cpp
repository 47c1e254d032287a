// money!: a double amount with an optional currency of up to three letters.
// Amounts keep the full double; only mold rounds to cents.
#include <cmath>
#include <cstring>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"
#include "runtime/types/operand_rules.h"

namespace {

struct Letters {
    char text[4];  // NUL-terminated
};

// The currency word holds its letters as bytes in memory order, the way currency_from_text packs
// them, so copying the bytes gives the text back. The fourth byte is forced to NUL, which is where
// strlen in pick_part stops.
Letters currency_letters(const Value& v) {
    Letters l;
    const uint32_t c = money_currency(v);
    std::memcpy(l.text, &c, sizeof c);
    l.text[3] = 0;
    return l;
}

// The first currency must be a case-insensitive prefix of the second, so no
// currency agrees with every currency.
bool currencies_agree(const Value& first, const Value& second) {
    const Letters a = currency_letters(first);
    const Letters b = currency_letters(second);
    // The loop ends with the letters of the first, so US agrees with USD, but USD against US
    // compares D with the closing NUL and fails. Swapping the arguments can change the answer.
    for (int i = 0; i < 3 && a.text[i]; ++i) {
        const auto x = static_cast<uint8_t>(a.text[i]);
        const auto y = static_cast<uint8_t>(b.text[i]);
        if (upper_case_table[x] != upper_case_table[y]) return false;
    }
    return true;
}

// The currency word of up to three letters, 305 for a longer text.
uint32_t currency_from_text(const uint8_t* text, uint32_t length, const Value& source) {
    // Tested before the copy, since a longer text could overrun the four-byte buffer. The zero
    // fill pads a short text, and a text of no units leaves 0, which means no currency.
    if (length > 3) raise_error_arg(ERR_INVALID_ARG, source);
    uint32_t c = 0;
    char letters[4] = {};
    std::memcpy(letters, text, length);
    std::memcpy(&c, letters, sizeof c);
    return c;
}

uint32_t currency_of_string(const Value& v) {
    const Series* s = series_of(v);
    return currency_from_text(bytes_at(s, index_of(v)), units_left(s, index_of(v)), v);
}

uint32_t currency_of_word(const Value& v) {
    const Series* name = symbol_name(word_symbol(v));
    return currency_from_text(bytes_at(name, 0), name->tail, v);
}

// The result is written over args[0], so callers read what they need from it first. The check
// comes before the store, so a rejected amount never reaches the slot.
Value* money_out(Value* args, double d, uint32_t currency) {
    check_finite(d);
    set_money(args[0], d, currency);
    return args;
}

bool is_number(const Value& v) { return v.type == T_INTEGER || v.type == T_DECIMAL; }
double number_of(const Value& v) { return v.type == T_INTEGER ? as_integer(v) : as_decimal(v); }

// Part 1 is the currency, 2 the amount.
Value* pick_part(Value* args, int32_t part) {
    if (part == 1) {
        const Letters l = currency_letters(args[0]);
        return set_string(&args[0], l.text, static_cast<uint32_t>(std::strlen(l.text)));
    }
    if (part == 2) {
        set_decimal(args[0], money_amount(args[0]));
        return args;
    }
    return none_value;
}

Value* poke_part(Value* args, int32_t part, const Value& data) {
    if (part == 1) {
        if (data.type == T_STRING)
            set_money_currency(args[0], currency_of_string(data));
        else if (is_word_type(data.type))
            set_money_currency(args[0], currency_of_word(data));
        else
            raise_error_arg(ERR_INVALID_ARG, data);
        return args;
    }
    if (part == 2) {
        if (!is_number(data)) raise_error_arg(ERR_INVALID_ARG, data);
        return money_out(args, number_of(data), money_currency(args[0]));
    }
    raise_error_arg(ERR_OUT_OF_RANGE, args[1]);
}

// [currency amount cents]: the currency word and the cents are optional.
Value* money_from_block(Value* args, const Value& source) {
    const Series* s = series_of(source);
    const uint32_t start = index_of(source);
    const uint32_t n = units_left(s, start);
    uint32_t i = 0;
    uint32_t currency = 0;
    // Only a plain word is taken as the currency, and i then moves past it. A block of USD 12 50
    // gives 12 + 50 * 0.01 = 12.5.
    if (i < n && block_at(s, start + i)->type == T_WORD) currency = currency_of_word(*block_at(s, start + i++));
    // The end test comes first, so a block with no amount is rejected without reading past its
    // tail.
    if (i == n || !is_number(*block_at(s, start + i))) raise_error_arg(ERR_INVALID_ARG, source);
    double amount = number_of(*block_at(s, start + i++));
    if (i < n && block_at(s, start + i)->type == T_INTEGER) {
        const double cents = as_integer(*block_at(s, start + i++)) * 0.01;
        // Cents extend a negative amount away from zero: -3 with 25 gives -3 - 0.25 = -3.25, where
        // adding would give -2.75.
        amount = amount < 0.0 ? amount - cents : amount + cents;
    }
    if (i != n) raise_error_arg(ERR_INVALID_ARG, source);
    return money_out(args, amount, currency);
}

Value* make_money(Value* args) {
    const Value& source = args[1];
    switch (source.type) {
    case T_MONEY: return money_out(args, money_amount(source), money_currency(source));
    case T_DECIMAL: return money_out(args, as_decimal(source), 0);
    case T_INTEGER: return money_out(args, as_integer(source), 0);
    case T_STRING: {
        const NumberText t = number_text(source);
        Value m;
        // A text that scan_money does not accept is tried as a decimal!, which gets currency 0; a
        // text that fits neither is an error.
        if (scan_whole(t, scan_money, m)) return money_out(args, money_amount(m), money_currency(m));
        if (scan_whole(t, scan_decimal, m)) return money_out(args, as_decimal(m), 0);
        raise_error_arg(ERR_INVALID_ARG, source);
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH:
        return money_from_block(args, source);
    default: raise_error_arg(ERR_INVALID_ARG, source);
    }
}

// Actions 1..20 against a second operand that is not a money!.
Value* plain_operand(Value* args, int action, double a, uint32_t currency) {
    const Value& other = args[1];
    // The test relies on the arithmetic actions being numbered up to A_REMAINDER. A number takes
    // part only in these: equality with one is false even for the same amount, and ordering,
    // minimum and maximum raise the type error below.
    if (is_number(other) && action <= A_REMAINDER) {
        const double b = number_of(other);
        switch (action) {
        case A_ADD: return money_out(args, a + b, currency);
        case A_SUBTRACT: return money_out(args, a - b, currency);
        case A_MULTIPLY: return money_out(args, a * b, currency);
        default:
            // Divide and remainder share this branch and its zero test. fmod keeps the sign of a,
            // so -7.5 by 2 leaves -1.5.
            if (b == 0.0) raise_error(ERR_ZERO_DIVIDE);
            return money_out(args, action == A_DIVIDE ? a / b : std::fmod(a, b), currency);
        }
    }
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return false_value;
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return true_value;
    default: raise_type_words_error(ERR_EXPECT_SET, T_NUMBER, other.type);
    }
}

Value* two_moneys(Value* args, int action, double a, uint32_t currency) {
    // This runs before the action is looked at, so even equality between USD and EUR is an error
    // instead of false.
    if (!currencies_agree(args[0], args[1])) raise_error_args(ERR_WRONG_DENOM, args[0], args[1]);
    const double b = money_amount(args[1]);
    // Near-equal amounts count as a difference of exactly 0, so equality, ordering, minimum and
    // maximum all treat them as a tie. Subtract uses a - b itself and keeps the small difference.
    const double d = decimal_near_equal(a, b) ? 0.0 : a - b;
    switch (action) {
    case A_ADD: return money_out(args, a + b, currency);
    case A_SUBTRACT: return money_out(args, a - b, currency);
    case A_MULTIPLY: raise_type_words_error(ERR_EXPECT_SET, T_MONEY, T_MONEY);
    case A_DIVIDE:
        if (b == 0.0) raise_error(ERR_ZERO_DIVIDE);
        // Money by money is a plain ratio, so the result is a decimal! without currency: 10 by 4
        // gives 2.5. It does not pass through money_out and so needs its own finite check.
        check_finite(a / b);
        set_decimal(args[0], a / b);
        return args;
    case A_REMAINDER:
        if (b == 0.0) raise_error(ERR_ZERO_DIVIDE);
        return money_out(args, std::fmod(a, b), currency);
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return logic_out(d == 0.0);
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return logic_out(d != 0.0);
    case A_GREATER: return logic_out(d > 0.0);
    case A_LESSER: return logic_out(d < 0.0);
    case A_GREATER_OR_EQUAL: return logic_out(d >= 0.0);
    case A_LESSER_OR_EQUAL: return logic_out(d <= 0.0);
    case A_MINIMUM: return d <= 0.0 ? &args[0] : &args[1];
    case A_MAXIMUM: return d >= 0.0 ? &args[0] : &args[1];
    default: raise_cannot_use(T_MONEY, action);
    }
}

}  // namespace

Value* money_type_dispatch(Value* args, int action) {
    const double a = money_amount(args[0]);
    const uint32_t currency = money_currency(args[0]);
    if (action >= A_ADD && action <= A_MAXIMUM)
        return args[1].type == T_MONEY ? two_moneys(args, action, a, currency)
                                       : plain_operand(args, action, a, currency);
    switch (action) {
    case A_NEGATE: return money_out(args, -a, currency);
    case A_ABSOLUTE: return money_out(args, std::fabs(a), currency);
    case A_RANDOM: {
        // The clamp keeps the cast within int32_t, since casting a double outside that range is
        // undefined. The cast drops the fraction: 0.75 becomes 0 and is returned unchanged, while
        // 7.9 draws with 7.
        const double limited = std::fmax(std::fmin(a, 2147483647.0), -2147483648.0);
        const int32_t n = static_cast<int32_t>(limited);
        if (n == 0) return args;
        return money_out(args, random_range(n, is_truthy(args[2])), currency);
    }
    // Only the whole part decides, and it stays a double so large amounts need no integer cast:
    // -3.7 becomes -3, whose remainder -1 is not 0, so it is odd.
    case A_ODD: return logic_out(std::fmod(std::trunc(a), 2.0) != 0.0);
    case A_EVEN: return logic_out(std::fmod(std::trunc(a), 2.0) == 0.0);
    case A_NEGATIVE: return logic_out(a < 0.0);
    case A_POSITIVE: return logic_out(a > 0.0);
    case A_ZERO: return logic_out(a == 0.0);
    case A_FIRST: return pick_part(args, 1);
    case A_SECOND: return pick_part(args, 2);
    case A_PICK: return pick_part(args, part_index(args[1]));
    case A_POKE: return poke_part(args, part_index(args[1]), args[2]);
    case A_PATH:
        // A path takes only an integer!, while pick and poke also accept a decimal! or logic!
        // through part_index.
        if (args[1].type != T_INTEGER) raise_error_arg(ERR_INVALID_PATH, args[1]);
        return is_setting(args[2]) ? poke_part(args, as_integer(args[1]), args[2])
                                   : pick_part(args, as_integer(args[1]));
    case A_MAKE:
    case A_TO: return make_money(args);
    default: raise_cannot_use(T_MONEY, action);
    }
}
