// time!: a signed duration of whole seconds and nanoseconds of one sign.
// Arithmetic is exact on the total nanoseconds; a result whose seconds do not
// fit 32 bits is error 401, never a wrap.
#include <climits>
#include <cmath>
#include <utility>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/date_time.h"

namespace {

bool fits_int32(int64_t n) { return n >= INT32_MIN && n <= INT32_MAX; }

// Cannot overflow: 32-bit seconds give at most about 2.15e18 nanoseconds, and 64 bits hold about
// 9.22e18.
int64_t total_nanoseconds(int32_t seconds, int32_t nanoseconds) {
    return int64_t{seconds} * NANOS_PER_SECOND + nanoseconds;
}

// Negates in unsigned arithmetic, which is defined even for the smallest int64_t, whose magnitude
// has no signed form.
uint64_t magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// A count of nanoseconds with a sign, as seconds and nanoseconds.
Clock signed_clock(uint64_t total, bool negative) {
    const uint64_t seconds = total / NANOS_PER_SECOND;
    // One past INT32_MAX is let through because -2147483648 seconds is a valid time. The same
    // count with a positive sign is then refused by the range check in normalize_time.
    if (seconds > uint64_t{INT32_MAX} + 1) raise_error(ERR_OVERFLOW);
    const auto s = static_cast<int64_t>(seconds);
    const auto n = static_cast<int64_t>(total % NANOS_PER_SECOND);
    return normalize_time(negative ? -s : s, negative ? -n : n);
}

// The result overwrites the first operand, so callers take its seconds and nanoseconds into locals
// before they come here.
Value* time_out(Value* args, Clock c) {
    set_time(args[0], c.seconds, c.nanoseconds);
    return args;
}

// A number of seconds split into whole seconds and nanoseconds, both
// truncated; error 401 past what 32-bit seconds hold.
struct Split {
    int64_t seconds;
    int64_t nanoseconds;
};
Split split_seconds(double d) {
    // Written as a negated range test so that NaN fails it too. The bounds are open one past each
    // end because the fraction is cut off: 2147483647.9 still has whole seconds that fit.
    if (!(d > -2147483649.0 && d < 2147483648.0)) raise_error(ERR_OVERFLOW);
    const double whole = std::trunc(d);
    // Both parts carry the sign of d: -1.5 becomes -1 and -500000000, which already follows the
    // one-sign rule.
    return Split{static_cast<int64_t>(whole), static_cast<int64_t>((d - whole) * 1e9)};
}

// The total nanoseconds times, divided by or modulo a decimal!.
Value* decimal_scaled(Value* args, int action, int32_t s, int32_t n, double d) {
    const double total = static_cast<double>(total_nanoseconds(s, n));
    // Multiplying by zero is fine, so only the other two actions test for it. NaN passes here but
    // makes the result NaN, which split_seconds turns into error 401.
    if (action != A_MULTIPLY && d == 0.0) raise_error(ERR_ZERO_DIVIDE);
    // The decimal applies to the nanosecond total, so in a remainder it counts nanoseconds, not
    // seconds, just as the integer! case does.
    const double r = action == A_MULTIPLY ? total * d : action == A_DIVIDE ? total / d : std::fmod(total, d);
    const Split parts = split_seconds(r * 1e-9);
    return time_out(args, normalize_time(parts.seconds, parts.nanoseconds));
}

Value* two_times(Value* args, int action, int32_t s, int32_t n) {
    const int32_t bs = time_seconds(args[1]);
    const int32_t bn = time_nanoseconds(args[1]);
    // Relies on the comparing actions being numbered from A_SAME upwards. Multiplying two times
    // has no case below and ends in the error.
    if (action >= A_SAME) return ordering_answer(args, action, compare_times(args[0], args[1]));
    switch (action) {
    case A_ADD: return time_out(args, normalize_time(int64_t{s} + bs, int64_t{n} + bn));
    case A_SUBTRACT: return time_out(args, normalize_time(int64_t{s} - bs, int64_t{n} - bn));
    case A_DIVIDE: {
        // The quotient of two times is a count; past 32 bits it is error 401.
        const Clock q = time_mul_div(s, n, bs, bn, false);
        // time_mul_div packs its quotient as if it were nanoseconds, so it is unpacked to get the
        // plain count: 0:00:10 by 0:00:03 gives a clock of 0 seconds and 3 nanoseconds, hence the
        // integer 3.
        const int64_t count = total_nanoseconds(q.seconds, q.nanoseconds);
        if (!fits_int32(count)) raise_error(ERR_OVERFLOW);
        set_integer(args[0], static_cast<int32_t>(count));
        return args;
    }
    case A_REMAINDER: return time_out(args, time_mul_div(s, n, bs, bn, true));
    default: raise_cannot_use(T_TIME, action);
    }
}

Value* time_and_integer(Value* args, int action, int32_t s, int32_t n) {
    const int32_t k = as_integer(args[1]);
    switch (action) {
    // An integer means seconds when added or subtracted. The sum is made in 64 bits so that
    // normalize_time can see an overflow.
    case A_ADD: return time_out(args, normalize_time(int64_t{s} + k, n));
    case A_SUBTRACT: return time_out(args, normalize_time(int64_t{s} - k, n));
    case A_MULTIPLY: return time_out(args, time_scale(s, n, k));
    // The number is passed as k nanoseconds, which makes the division total nanoseconds by k:
    // 0:00:01 by 4 is 1000000000 / 4, or 250000000 nanoseconds. The remainder below is in
    // nanoseconds as well, so 0:00:01 modulo 3 is one nanosecond.
    case A_DIVIDE: return time_out(args, time_mul_div(s, n, 0, k, false));
    case A_REMAINDER: return time_out(args, time_mul_div(s, n, 0, k, true));
    default: return unrelated_operand(T_TIME, action);
    }
}

Value* time_and_decimal(Value* args, int action, int32_t s, int32_t n) {
    const double d = as_decimal(args[1]);
    if (action == A_ADD || action == A_SUBTRACT) {
        const Split parts = split_seconds(d);
        const int64_t sign = action == A_ADD ? 1 : -1;
        // The sign is applied to both parts, since split_seconds gives them the same sign. The sum
        // can still mix signs or pass a whole second, which normalize_time settles.
        return time_out(args, normalize_time(s + sign * parts.seconds, n + sign * parts.nanoseconds));
    }
    if (action >= A_MULTIPLY && action <= A_REMAINDER) return decimal_scaled(args, action, s, n, d);
    return unrelated_operand(T_TIME, action);
}

// Parts 1 hour, 2 minute, 3 second.
Value* pick_part(Value* args, int32_t part) {
    // Division truncates toward zero, so every nonzero part of a negative time is negative: -3661
    // seconds gives hour -1, minute -1 and second -1.0.
    const int32_t s = time_seconds(args[0]);
    const int32_t n = time_nanoseconds(args[0]);
    switch (part) {
    case 1: set_integer(args[0], s / 3600); return args;
    case 2: set_integer(args[0], s % 3600 / 60); return args;
    case 3: set_decimal(args[0], s % 60 + n * 1e-9); return args;
    default: return none_value;
    }
}

Value* poke_part(Value* args, int32_t part, const Value& data) {
    if (part < 1 || part > 3) raise_error_arg(ERR_OUT_OF_RANGE, args[1]);
    int64_t s = time_seconds(args[0]);
    int64_t n = time_nanoseconds(args[0]);
    // Only the second takes a decimal, and its fraction replaces the nanoseconds: on 1:02:03, 4.5
    // changes 3723 seconds to 3724 and the nanoseconds to 500000000.
    if (part == 3 && data.type == T_DECIMAL) {
        const Split parts = split_seconds(as_decimal(data));
        s += parts.seconds - s % 60;
        n = parts.nanoseconds;
        return time_out(args, normalize_time(s, n));
    }
    if (data.type != T_INTEGER) raise_error_arg(ERR_INVALID_ARG, data);
    const int64_t v = as_integer(data);
    switch (part) {
    // The new part need not be below 60, since any excess carries over. On 1:02:03, minute 90 adds
    // (90 - 2) * 60 to 3723 and gives 9003 seconds, which is 2:30:03.
    case 1: s = v * 3600 + s % 3600; break;
    case 2: s += (v - s % 3600 / 60) * 60; break;
    default:
        s += v - s % 60;
        // A whole number of seconds drops the old fraction.
        n = 0;
    }
    return time_out(args, normalize_time(s, n));
}

// The words hour, minute and second, or a part number.
int32_t path_part(const Value& selector) {
    // The number is not checked here: out of range, reading answers none while setting raises an
    // error.
    if (selector.type == T_INTEGER) return as_integer(selector);
    if (selector.type == T_WORD) {
        // Relies on the words for the three parts having consecutive boot indexes from BW_HOUR on.
        for (int32_t part = 1; part <= 3; part++)
            if (is_symbol_at(boot_word_symbols, selector, BW_HOUR + static_cast<uint32_t>(part) - 1)) return part;
    }
    raise_error_arg(ERR_INVALID_PATH, selector);
}

// [hours minutes seconds]: one to three numbers, summed.
Value* time_from_block(Value* args, const Value& source) {
    const Series* s = series_of(source);
    const uint32_t start = index_of(source);
    // Counted from the block's index, so values before its position are ignored.
    const uint32_t count = units_left(s, start);
    if (count < 1 || count > 3) raise_error_arg(ERR_INVALID_ARG, source);
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    static constexpr int64_t unit[3] = {3600, 60, 1};
    for (uint32_t i = 0; i < count; i++) {
        const Value& v = *block_at(s, start + i);
        if (v.type == T_INTEGER) {
            // The position picks the unit: [1 30] is 3600 + 1800, or 5400 seconds. Parts may
            // exceed 59 or be negative, as they are only added up.
            seconds += as_integer(v) * unit[i];
        } else if (v.type == T_DECIMAL && i == 2) {
            // A decimal is accepted in third place only; elsewhere it falls through to the error.
            const Split parts = split_seconds(as_decimal(v));
            seconds += parts.seconds;
            nanoseconds = parts.nanoseconds;
        } else {
            raise_error_arg(ERR_INVALID_ARG, source);
        }
    }
    return time_out(args, normalize_time(seconds, nanoseconds));
}

Value* make_time(Value* args) {
    const Value& source = args[1];
    switch (source.type) {
    case T_NONE: return time_out(args, Clock{0, 0});
    case T_TIME: return time_out(args, Clock{time_seconds(source), time_nanoseconds(source)});
    case T_INTEGER: return time_out(args, Clock{as_integer(source), 0});
    case T_DECIMAL: {
        const Split parts = split_seconds(as_decimal(source));
        return time_out(args, normalize_time(parts.seconds, parts.nanoseconds));
    }
    case T_STRING: {
        Value t;
        // Text that is not wholly a time answers none, unlike a source of the wrong type, which is
        // an error.
        if (!scan_whole(number_text(source), scan_time, t)) return none_value;
        args[0] = t;
        return args;
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH:
        return time_from_block(args, source);
    default: raise_error_arg(ERR_INVALID_ARG, source);
    }
}

Value* random_time(Value* args, int32_t s, int32_t n) {
    // With this refinement the time is a seed, taken from its whole seconds alone, and nothing is
    // drawn.
    if (is_truthy(args[1])) {
        set_random_seed(static_cast<uint32_t>(s));
        return unset_value;
    }
    // Must come before the modulo below, which would divide by zero. A time of less than one
    // second is refused for the same reason.
    if (s == 0) raise_cannot_use(T_TIME, A_RANDOM);
    // A negative time draws toward its own sign, as a negative integer does.
    const uint32_t limit = static_cast<uint32_t>(magnitude(s));
    // Draws from 1 up to and including the limit, so 0:00:10 gives 1 to 10 seconds. The
    // nanoseconds of the argument are kept, not drawn.
    const int64_t drawn = random_number(is_truthy(args[2])) % limit + 1;
    return time_out(args, normalize_time(s < 0 ? -drawn : drawn, n));
}

}  // namespace

Clock normalize_time(int64_t seconds, int64_t nanoseconds) {
    // Leaves less than one second of nanoseconds, so a single borrow is enough below.
    if (nanoseconds >= NANOS_PER_SECOND || nanoseconds <= -NANOS_PER_SECOND) {
        seconds += nanoseconds / NANOS_PER_SECOND;
        nanoseconds %= NANOS_PER_SECOND;
    }
    // Makes the signs agree without changing the total: 2 seconds and -300000000 nanoseconds
    // become 1 and 700000000. With 0 seconds either sign may stay, so the sign of such a time is
    // found in its nanoseconds.
    if (seconds < 0 && nanoseconds > 0) {
        seconds += 1;
        nanoseconds -= NANOS_PER_SECOND;
    } else if (seconds > 0 && nanoseconds < 0) {
        seconds -= 1;
        nanoseconds += NANOS_PER_SECOND;
    }
    // Tested last, because a carry or borrow can bring the seconds into or out of range.
    if (!fits_int32(seconds)) raise_error(ERR_OVERFLOW);
    return Clock{static_cast<int32_t>(seconds), static_cast<int32_t>(nanoseconds)};
}

// Gives a time of day that is never negative and adds the whole days to the count passed in, which
// the caller must have set. Days round downwards: -1 second gives 86399 and one day less.
Clock normalize_time(int64_t seconds, int64_t nanoseconds, int64_t& days) {
    if (nanoseconds >= NANOS_PER_SECOND || nanoseconds <= -NANOS_PER_SECOND) {
        seconds += nanoseconds / NANOS_PER_SECOND;
        nanoseconds %= NANOS_PER_SECOND;
    }
    int64_t k = seconds / SECONDS_PER_DAY;
    seconds %= SECONDS_PER_DAY;
    // Borrows from the seconds first, so that 5 seconds less one nanosecond stays in the same day.
    // Only when no second is left, or the seconds are negative, is a day borrowed below.
    if (seconds > 0 && nanoseconds < 0) {
        seconds -= 1;
        nanoseconds += NANOS_PER_SECOND;
    }
    if (seconds < 0 || nanoseconds < 0) {
        k -= 1;
        seconds += SECONDS_PER_DAY;
        if (nanoseconds < 0) {
            seconds -= 1;
            nanoseconds += NANOS_PER_SECOND;
        }
    }
    days += k;
    return Clock{static_cast<int32_t>(seconds), static_cast<int32_t>(nanoseconds)};
}

int compare_times(const Value& a, const Value& b) {
    // Seconds can be compared first only because both parts of a time share one sign: for -1.5 and
    // -1.2 the seconds are equal and -500000000 correctly sorts before -200000000.
    if (time_seconds(a) != time_seconds(b)) return time_seconds(a) < time_seconds(b) ? -1 : 1;
    return (time_nanoseconds(a) > time_nanoseconds(b)) - (time_nanoseconds(a) < time_nanoseconds(b));
}

Clock time_mul_div(int32_t seconds, int32_t nanoseconds, int32_t divisor_seconds, int32_t divisor_nanoseconds,
                   bool remainder) {
    const int64_t dividend = total_nanoseconds(seconds, nanoseconds);
    const int64_t divisor = total_nanoseconds(divisor_seconds, divisor_nanoseconds);
    if (divisor == 0) raise_error(ERR_ZERO_DIVIDE);
    // Divides magnitudes and applies the sign afterwards: -7 nanoseconds by 2 gives a quotient of
    // -3 and a remainder of -1.
    const uint64_t t = magnitude(dividend);
    const uint64_t v = magnitude(divisor);
    return signed_clock(remainder ? t % v : t / v, (dividend < 0) != (divisor < 0));
}

Clock time_scale(int32_t seconds, int32_t nanoseconds, int32_t factor) {
    const int64_t total = total_nanoseconds(seconds, nanoseconds);
    uint64_t product;
    // Catches a product past 64 bits; a smaller one whose seconds do not fit is caught in
    // signed_clock.
    if (__builtin_mul_overflow(magnitude(total), magnitude(factor), &product)) raise_error(ERR_OVERFLOW);
    return signed_clock(product, (total < 0) != (factor < 0));
}

// Being equal to an unrelated type has an answer, so that is tried first; every other action on
// such an operand is an error.
Value* unrelated_operand(uint8_t type, int action) {
    if (Value* r = unrelated_equality(action)) return r;
    raise_cannot_use(type, action);
}

Value* time_type_dispatch(Value* args, int action) {
    const int32_t s = time_seconds(args[0]);
    const int32_t n = time_nanoseconds(args[0]);
    if (action >= A_ADD && action <= A_MAXIMUM) {
        switch (args[1].type) {
        case T_TIME: return two_times(args, action, s, n);
        case T_INTEGER: return time_and_integer(args, action, s, n);
        case T_DECIMAL: return time_and_decimal(args, action, s, n);
        case T_DATE:
            if (action == A_ADD) {
                // Adding works in either order, so the operands change places and the date code
                // finds its date first. The other actions with a date on the right are not
                // defined.
                std::swap(args[0], args[1]);
                return date_type_dispatch(args, action);
            }
            return unrelated_operand(T_TIME, action);
        default: return unrelated_operand(T_TIME, action);
        }
    }
    switch (action) {
    // Widened before negating, so the most negative time reaches the range check and raises error
    // 401.
    case A_NEGATE: return time_out(args, normalize_time(-int64_t{s}, -int64_t{n}));
    case A_ABSOLUTE: return time_out(args, normalize_time(magnitude(s), magnitude(n)));
    case A_RANDOM: return random_time(args, s, n);
    // A time with a fraction of a second is neither odd nor even.
    case A_ODD: return logic_out(n == 0 && (s & 1));
    case A_EVEN: return logic_out(n == 0 && !(s & 1));
    // Both parts are tested because a negative time of less than a second has 0 seconds.
    case A_NEGATIVE: return logic_out(s < 0 || n < 0);
    case A_POSITIVE: return logic_out(s > 0 || (s == 0 && n > 0));
    case A_ZERO: return logic_out(s == 0 && n == 0);
    case A_FIRST: return pick_part(args, 1);
    case A_SECOND: return pick_part(args, 2);
    case A_THIRD: return pick_part(args, 3);
    case A_PICK: return pick_part(args, part_index(args[1]));
    case A_POKE: return poke_part(args, part_index(args[1]), args[2]);
    case A_PATH:
        return is_setting(args[2]) ? poke_part(args, path_part(args[1]), args[2])
                                   : pick_part(args, path_part(args[1]));
    case A_MAKE:
    case A_TO: return make_time(args);
    default: raise_cannot_use(T_TIME, action);
    }
}
