// date!: a proleptic Gregorian date, with an optional local time of day and a
// zone in 30-minute units. Out-of-range days, months and times are carried;
// a year that the packed form cannot hold is error 401, never a wrap.
#include <utility>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"
#include "runtime/types/date_pack.h"
#include "runtime/types/date_time.h"
#include "runtime/types/operand_rules.h"

namespace {

// Computes with dates by unpacking them into wide, zero-based offsets, changing those, and
// rebuilding the packed form. Changes to a date's parts pass through date_out, which settles the
// time of day before normalize_date carries days and months and checks the year. Calendar
// arithmetic rests on a day count and its inverse, while comparison and difference first move both
// dates to UTC. Most results overwrite args[0], so whatever is needed from the original date must
// be read before the result is stored.
constexpr int64_t LAST_YEAR = 65535;
// Days from 1-Jan to 1-Mar of year 0 (a leap year): the day count below
// starts on 1-Mar so that the leap day ends each counted year.
constexpr int64_t JANUARY_TO_MARCH = 31 + 29;
constexpr int64_t DAYS_PER_400_YEARS = 146097;

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 by 400 gives -1,
// not 0. The remainders derived from it therefore stay non-negative for years and days before the
// origin.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1-Mar of year 0; month 1..12.
int64_t days_from_march_0(int64_t year, int64_t month, int64_t day) {
    // January and February count as the last months of the previous year.
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = floor_div(y, 400);
    const int64_t year_of_era = y - era * 400;
    // The term (153 * m + 2) / 5, with March as 0, is the number of days before that month: 0 for
    // March, 31 for April, 61 for May. The day is simply added, so it need not lie within the
    // month.
    const int64_t day_of_era_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    return era * DAYS_PER_400_YEARS + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_era_year;
}

struct CivilDate {
    int64_t year, month, day;  // month and day from 1
};

// Inverse of days_from_march_0, and also valid for negative counts because the era is floored.
CivilDate date_of_march_0_days(int64_t days) {
    const int64_t era = floor_div(days, DAYS_PER_400_YEARS);
    const int64_t day_of_era = days - era * DAYS_PER_400_YEARS;
    // The corrections take out leap days so that dividing by 365 gives the year. On the last day
    // of an era, 146096, they give 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last
    // term it would be 400.
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / (DAYS_PER_400_YEARS - 1)) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Turns the day of the year back into a month counted from March: day 30 gives 0 and is 31
    // March, day 31 gives 1 and is 1 April.
    const int64_t mp = (5 * day_of_year + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{year_of_era + era * 400 + (month <= 2), month, day_of_year - (153 * mp + 2) / 5 + 1};
}

// The fields of a date with its day and month as offsets from 0, as the
// dispatcher changes them before the date is rebuilt.
struct DateParts {
    int64_t day, month, year;
    int32_t zone;
    bool has_time;
    // Meaningful only when has_time is set. They may be negative or exceed a day until date_out
    // normalizes them.
    int64_t seconds, nanoseconds;
};

DateParts parts_of(const Value& date) {
    const uint32_t p = date_packed(date);
    return DateParts{int64_t{packed_day(p)} - 1, int64_t{packed_month(p)} - 1, packed_year(p), packed_zone(p),
                     date_has_time(date),     date_seconds(date),         date_nanoseconds(date)};
}

// Takes p by value, so the carrying below does not reach the caller's copy.
Value* date_out(Value* args, DateParts p) {
    uint32_t seconds = DATE_NO_TIME;
    int32_t nanoseconds = 0;
    if (p.has_time) {
        // Must run before normalize_date: p.day is handed over so that whole days in the time can
        // be carried into it.
        const Clock c = normalize_time(p.seconds, p.nanoseconds, p.day);
        seconds = static_cast<uint32_t>(c.seconds);
        nanoseconds = c.nanoseconds;
    }
    set_date(args[0], normalize_date(p.day, p.month, p.year, p.zone), seconds, nanoseconds);
    return args;
}

// Seconds from 1-Jan of year 0 in UTC; a missing time counts as 0:00.
int64_t utc_seconds(const Value& date) {
    const uint32_t p = date_packed(date);
    const int64_t local = date_has_time(date) ? date_seconds(date) : 0;
    return day_number(p) * SECONDS_PER_DAY + local - int64_t{packed_zone(p)} * ZONE_UNIT_SECONDS;
}

// The day of the value's time in UTC, counted from 1-Jan of year 0.
int64_t utc_day_number(const Value& date) {
    // Without a time the calendar day stands as written and the zone is ignored.
    if (!date_has_time(date)) return day_number(date_packed(date));
    return floor_div(utc_seconds(date), SECONDS_PER_DAY);
}

// A zone from a time! of whole 30-minute units within the packed range.
int32_t zone_of_time(const Value& t, bool whole_units) {
    const int32_t s = time_seconds(t);
    // Division truncates toward zero, so when whole units are not demanded 1:45 becomes 3 units,
    // or 1:30.
    const int32_t units = s / ZONE_UNIT_SECONDS;
    if ((whole_units && (time_nanoseconds(t) != 0 || s % ZONE_UNIT_SECONDS != 0)) || units < ZONE_MIN ||
        units > ZONE_MAX)
        raise_error_arg(ERR_INVALID_ARG, t);
    return units;
}

Value* two_dates(Value* args, int action) {
    // Relies on the action order: A_SAME and what follows it up to A_MAXIMUM are answered from the
    // comparison, and the arithmetic actions come before it.
    if (action >= A_SAME) return ordering_answer(args, action, compare_dates(args[0], args[1]));
    if (action != A_SUBTRACT) raise_cannot_use(T_DATE, action);
    // Counts calendar days as written; times and zones do not enter.
    set_integer(args[0], days_between(date_packed(args[0]), date_packed(args[1])));
    return args;
}

Value* date_and_operand(Value* args, int action) {
    if (args[1].type == T_DATE) return two_dates(args, action);
    if (action != A_ADD && action != A_SUBTRACT) return unrelated_operand(T_DATE, action);
    const int64_t sign = action == A_ADD ? 1 : -1;
    DateParts p = parts_of(args[0]);
    if (args[1].type == T_INTEGER) {
        // The offset may leave the month: 31-Jan plus 1 makes day 31 counted from 0, which
        // date_out turns into 1-Feb.
        p.day += sign * as_integer(args[1]);
        return date_out(args, p);
    }
    // A time can only be added to or taken from a date that already has one.
    if (args[1].type != T_TIME || !p.has_time) raise_cannot_use(T_DATE, action);
    p.seconds += sign * time_seconds(args[1]);
    p.nanoseconds += sign * time_nanoseconds(args[1]);
    return date_out(args, p);
}

constexpr int32_t PART_COUNT = 5;  // the parts that pick and poke reach by number

Value* poke_part(Value* args, int32_t part, const Value& data) {
    DateParts p = parts_of(args[0]);
    switch (part) {
    case DATE_YEAR: case DATE_MONTH: case DATE_DAY: {
        if (data.type != T_INTEGER) raise_error_arg(ERR_INVALID_ARG, data);
        const int64_t v = as_integer(data);
        // No range check is needed here, because normalize_date carries or rejects the value.
        // Month 14 becomes offset 13, which is February of the next year; day 0 becomes offset -1,
        // the last day of the previous month.
        if (part == DATE_YEAR) p.year = v;
        else if (part == DATE_MONTH) p.month = v - 1;
        else p.day = v - 1;
        return date_out(args, p);
    }
    case DATE_TIME:
        if (data.type == T_NONE) {
            // Removing the time removes the zone as well.
            p.has_time = false;
            p.zone = 0;
        } else if (data.type == T_TIME) {
            p.has_time = true;
            p.seconds = time_seconds(data);
            p.nanoseconds = time_nanoseconds(data);
        } else {
            raise_error_arg(ERR_INVALID_ARG, data);
        }
        return date_out(args, p);
    case DATE_ZONE:
        if (data.type == T_NONE) p.zone = 0;
        else if (data.type == T_TIME) p.zone = zone_of_time(data, false);
        else raise_error_arg(ERR_INVALID_ARG, data);
        return date_out(args, p);
    case DATE_DATE: {
        if (data.type != T_DATE) raise_error_arg(ERR_INVALID_ARG, data);
        const Value date = args[0];
        // The packed day and its zone come from data, while the time of day stays that of the old
        // value.
        set_date(args[0], date_packed(data), date_seconds(date), date_nanoseconds(date));
        return args;
    }
    default: raise_error_arg(ERR_OUT_OF_RANGE, args[1]);
    }
}

// Integers are returned unchecked, leaving range handling to the caller. The parts computed from
// the date, day of year and weekday, can be read by word but raise an error when set.
int32_t path_part(const Value& selector, bool setting) {
    if (selector.type == T_INTEGER) return as_integer(selector);
    if (selector.type == T_WORD) {
        static constexpr struct {
            uint32_t word;
            int32_t part;
            bool settable;
        } words[] = {{BW_YEAR, DATE_YEAR, true}, {BW_MONTH, DATE_MONTH, true}, {BW_DAY, DATE_DAY, true},
                     {BW_TIME, DATE_TIME, true}, {BW_ZONE, DATE_ZONE, true},          {BW_DATE, DATE_DATE, true},
                     {BW_JULIAN, DATE_YEARDAY, false}, {BW_YEARDAY, DATE_YEARDAY, false},
                     {BW_WEEKDAY, DATE_WEEKDAY, false}};
        for (const auto& w : words)
            if (is_symbol_at(boot_word_symbols, selector, w.word) && (w.settable || !setting)) return w.part;
    }
    raise_error_arg(ERR_INVALID_PATH, selector);
}

int32_t whole_number(const Value& v, const Value& source) {
    if (v.type == T_INTEGER) return as_integer(v);
    if (v.type == T_DECIMAL) return decimal_to_integer(as_decimal(v));
    raise_error_arg(ERR_INVALID_ARG, source);
}

// [day month year] or [year month day] (when the first is above 99), then
// optionally the time of day, then optionally the zone.
Value* date_from_block(Value* args, const Value& source) {
    const Series* s = series_of(source);
    const uint32_t start = index_of(source);
    const uint32_t count = units_left(s, start);
    if (count < 3) raise_error_arg(ERR_INVALID_ARG, source);
    int64_t first = whole_number(*block_at(s, start), source);
    const int64_t month = whole_number(*block_at(s, start + 1), source);
    int64_t last = whole_number(*block_at(s, start + 2), source);
    // The year ends up in first either way: [5 3 2024] is swapped to year 2024 and day 5, while
    // [2024 3 5] stays as it is.
    if (first <= 99) std::swap(first, last);
    DateParts p{last - 1, month - 1, first, 0, false, 0, 0};
    uint32_t i = 3;
    if (i < count && block_at(s, start + i)->type == T_TIME) {
        const Value& t = *block_at(s, start + i++);
        p.has_time = true;
        p.seconds = time_seconds(t);
        p.nanoseconds = time_nanoseconds(t);
    }
    // The first time! is always taken as the time of day, so a zone can only follow one.
    if (i < count && block_at(s, start + i)->type == T_TIME) p.zone = zone_of_time(*block_at(s, start + i++), true);
    // Anything left over, such as a third time! or an item of another type, rejects the whole
    // block.
    if (i != count) raise_error_arg(ERR_INVALID_ARG, source);
    return date_out(args, p);
}

Value* make_date(Value* args) {
    const Value& source = args[1];
    switch (source.type) {
    case T_DATE: args[0] = source; return args;
    case T_STRING: {
        // Scanned into a local so that args[0] is untouched when the string is not a date.
        Value d;
        if (!scan_whole(number_text(source), scan_date, d)) raise_error_arg(ERR_INVALID_ARG, source);
        args[0] = d;
        return args;
    }
    case T_BLOCK: case T_PAREN: case T_PATH: case T_SET_PATH: case T_LIT_PATH: case T_HASH:
        return date_from_block(args, source);
    default: raise_error_arg(ERR_INVALID_ARG, source);
    }
}

Value* random_date(Value* args) {
    DateParts p = parts_of(args[0]);
    const bool secure = is_truthy(args[2]);
    if (is_truthy(args[1])) {
        const uint32_t time = p.has_time ? static_cast<uint32_t>(p.seconds) : 0;
        set_random_seed(static_cast<uint32_t>(day_of_year(date_packed(args[0]))) + time);
        return unset_value;
    }
    // Year 0 would make the next line divide by zero.
    if (p.year == 0) raise_cannot_use(T_DATE, A_RANDOM);
    p.year = random_number(secure) % p.year + 1;
    p.month = random_number(secure) % 12;
    // The offset reaches 30 whatever the month is, so a draw past the month's end is carried into
    // the next: offset 30 in February of a common year is 3-Mar.
    p.day = random_number(secure) % 31;
    // A time of exactly 0:00 is kept, which also avoids a remainder by zero.
    if (p.has_time && p.seconds > 0) {
        p.seconds = random_number(secure) % p.seconds + 1;
        p.nanoseconds = 0;
    }
    return date_out(args, p);
}

}  // namespace

Value* pick_date_part(Value* args, int32_t part) {
    // Copied because args[0] is both the date read and the cell that receives the answer.
    const Value date = args[0];
    const uint32_t p = date_packed(date);
    switch (part) {
    case DATE_YEAR: set_integer(args[0], static_cast<int32_t>(packed_year(p))); return args;
    case DATE_MONTH: set_integer(args[0], static_cast<int32_t>(packed_month(p))); return args;
    case DATE_DAY: set_integer(args[0], static_cast<int32_t>(packed_day(p))); return args;
    case DATE_TIME:
        if (!date_has_time(date)) return none_value;
        set_time(args[0], static_cast<int32_t>(date_seconds(date)), date_nanoseconds(date));
        return args;
    case DATE_ZONE: set_time(args[0], packed_zone(p) * ZONE_UNIT_SECONDS, 0); return args;
    // Only day, month and year are passed on, not the time or the zone.
    case DATE_DATE: set_date(args[0], pack_date(packed_day(p), packed_month(p), packed_year(p))); return args;
    case DATE_YEARDAY: set_integer(args[0], day_of_year(p)); return args;
    case DATE_WEEKDAY: set_integer(args[0], weekday(p)); return args;
    // An unknown part reads as none, whereas poke_part raises an error for it.
    default: return none_value;
    }
}

// Counts months from 0, unlike days_of_month, hence the added 1.
int32_t days_in_month(int32_t month, uint32_t year) {
    return static_cast<int32_t>(days_of_month(static_cast<uint32_t>(month) + 1, year));
}

// Starts from the day and adds the full months before it: 1-Mar-2024 is 1 + 31 + 29 = 61.
int32_t day_of_year(uint32_t packed) {
    int32_t n = static_cast<int32_t>(packed_day(packed));
    for (int32_t m = 0; m + 1 < static_cast<int32_t>(packed_month(packed)) && m < 12; m++)
        n += days_in_month(m, packed_year(packed));
    return n;
}

// Shifts the March-based count so that 1-Jan of year 0 is day 0; that date counts as -60 from
// 1-Mar.
int64_t day_number(uint32_t packed) {
    return days_from_march_0(packed_year(packed), packed_month(packed), packed_day(packed)) + JANUARY_TO_MARCH;
}

int32_t days_between(uint32_t a, uint32_t b) { return static_cast<int32_t>(day_number(a) - day_number(b)); }

// Day 0 gives (0 + 5) % 7 + 1 = 6, so Monday is 1 and Sunday 7.
int32_t weekday(uint32_t packed) {
    // 1-Jan of year 0 was a Saturday.
    return static_cast<int32_t>((day_number(packed) + 5) % 7 + 1);
}

// Day and month are offsets from 0. Months are carried into the year first, then the days are
// added to the first of that month through the day count: offsets 30 and 1 in 2023 mean 1-Feb plus
// 30 days, which is 3-Mar.
uint32_t normalize_date(int64_t d, int64_t m, int64_t y, int32_t zone) {
    // Far outside the packed years even after carrying the offsets (which are
    // at most a few times 2^31 days or months).
    if (y < -(int64_t{1} << 32) || y > (int64_t{1} << 32)) raise_error(ERR_OVERFLOW);
    // The year must take its carry before m is reduced. Offset -1 gives one year less and month
    // offset 11, December.
    y += floor_div(m, 12);
    m -= floor_div(m, 12) * 12;
    const CivilDate c = date_of_march_0_days(days_from_march_0(y, m + 1, 1) + d);
    // Checked before the casts below, which would turn a negative year into a large unsigned one.
    if (c.year < 0 || c.year > LAST_YEAR) raise_error(ERR_OVERFLOW);
    return pack_date(static_cast<uint32_t>(c.day), static_cast<uint32_t>(c.month), static_cast<uint32_t>(c.year),
                     zone);
}

// Moves the day to its UTC day but keeps the zone bits as they were. It complements time_to_utc,
// which drops the day change that is applied here.
uint32_t date_to_utc_days(const Value& date) {
    const uint32_t p = date_packed(date);
    const int64_t shift = utc_day_number(date) - day_number(p);
    if (shift == 0) return p;
    return normalize_date(int64_t{packed_day(p)} - 1 + shift, int64_t{packed_month(p)} - 1, packed_year(p),
                          packed_zone(p));
}

int32_t time_to_utc(int32_t seconds, int32_t zone) {
    const int64_t t = int64_t{seconds} - int64_t{zone} * ZONE_UNIT_SECONDS;
    // Wraps into one day: 0:30 at zone +1:00 is -1800 seconds, which becomes 84600, or 23:30.
    return static_cast<int32_t>(t - floor_div(t, SECONDS_PER_DAY) * SECONDS_PER_DAY);
}

int compare_dates(const Value& a, const Value& b) {
    const int64_t da = utc_day_number(a);
    const int64_t db = utc_day_number(b);
    if (da != db) return da < db ? -1 : 1;
    // On the same UTC day, a date without a time compares equal to any time.
    if (!date_has_time(a) || !date_has_time(b)) return 0;
    const int64_t sa = utc_seconds(a);
    const int64_t sb = utc_seconds(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    return (date_nanoseconds(a) > date_nanoseconds(b)) - (date_nanoseconds(a) < date_nanoseconds(b));
}

// Unlike days_between, this takes times and zones into account and answers with a time! in the
// shared result_value cell, leaving the operands alone.
Value* date_difference(const Value& a, const Value& b) {
    // The day count is bounded first, so that no day count can suggest that
    // the seconds fit; the seconds are then checked exactly.
    const int64_t days = floor_div(utc_seconds(a), SECONDS_PER_DAY) - floor_div(utc_seconds(b), SECONDS_PER_DAY);
    if (days >= 24856 || days <= -24856) raise_error(ERR_OVERFLOW);
    const Clock c = normalize_time(utc_seconds(a) - utc_seconds(b),
                                   int64_t{date_nanoseconds(a)} - int64_t{date_nanoseconds(b)});
    set_time(*result_value, c.seconds, c.nanoseconds);
    return result_value;
}

Value* date_type_dispatch(Value* args, int action) {
    if (action >= A_ADD && action <= A_MAXIMUM) return date_and_operand(args, action);
    switch (action) {
    case A_RANDOM: return random_date(args);
    case A_ODD: return logic_out(packed_day(date_packed(args[0])) & 1);
    case A_EVEN: return logic_out(!(packed_day(date_packed(args[0])) & 1));
    case A_FIRST: case A_SECOND: case A_THIRD: case A_FOURTH: case A_FIFTH:
        // Needs A_FIRST to A_FIFTH to be consecutive, so that they map to parts 1 to 5.
        return pick_date_part(args, action - A_FIRST + 1);
    case A_PICK: {
        const int32_t part = part_index(args[1]);
        // Numbers above PART_COUNT become 0, which picks none here and raises an out-of-range
        // error in poke_part.
        return pick_date_part(args, part <= PART_COUNT ? part : 0);
    }
    case A_POKE: {
        const int32_t part = part_index(args[1]);
        return poke_part(args, part <= PART_COUNT ? part : 0, args[2]);
    }
    case A_PATH: {
        const bool setting = is_setting(args[2]);
        int32_t part = path_part(args[1], setting);
        // Applies to integer selectors alone, so the parts that path_part finds by word are not
        // cut off.
        if (args[1].type == T_INTEGER && part > PART_COUNT) part = 0;
        return setting ? poke_part(args, part, args[2]) : pick_date_part(args, part);
    }
    case A_MAKE:
    // Reads its input from args[1] alone, as args[0] may hold the datatype rather than a date.
    case A_TO: return make_date(args);
    default: raise_cannot_use(T_DATE, action);
    }
}
