// The calendar and the clock: day counts of the packed date, the carrying of
// out-of-range days, months and times, and the orderings of dates and times.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

constexpr int64_t NANOS_PER_SECOND = 1000000000;
constexpr int32_t SECONDS_PER_DAY = 86400;
constexpr int32_t ZONE_UNIT_SECONDS = 1800;  // the zone counts 30-minute units

// month 0..11 of `year` (proleptic Gregorian, year 0 is a leap year)
int32_t days_in_month(int32_t month, uint32_t year);
// 1..366
int32_t day_of_year(uint32_t packed);
// Days from 1-Jan of year 0 to the calendar date (time and zone ignored).
int64_t day_number(uint32_t packed);
// Signed calendar days a - b.
int32_t days_between(uint32_t a, uint32_t b);
// 1 Monday .. 7 Sunday
int32_t weekday(uint32_t packed);

// The date d days after the 1st of month m (offset from January) of year y;
// both offsets may be negative or past their range and are carried. A year
// outside 0..65535 is error 401; the zone must lie in -64..63.
uint32_t normalize_date(int64_t d, int64_t m, int64_t y, int32_t zone);

// The date on which the value's time falls in UTC (the date itself when it
// has no time); the zone field is kept.
uint32_t date_to_utc_days(const Value& date);
// The UTC time of day of a local time of day in `zone`.
int32_t time_to_utc(int32_t seconds, int32_t zone);

// Signed: the days between the UTC dates, then, when both have a time, the UTC
// times. A date without time equals every time of its day.
int compare_dates(const Value& a, const Value& b);
// Signed: seconds first, then nanoseconds.
int compare_times(const Value& a, const Value& b);

// a - b as a time! in result_value; a missing time counts as 0:00. Error 401
// when the seconds do not fit 32 bits.
Value* date_difference(const Value& a, const Value& b);

// Seconds and nanoseconds of one sign, from any mix. Error 401 when the
// seconds do not fit 32 bits.
struct Clock {
    int32_t seconds;
    int32_t nanoseconds;
};
Clock normalize_time(int64_t seconds, int64_t nanoseconds);
// As above, with whole days carried into `days`: the time becomes 0..86399
// seconds and non-negative nanoseconds.
Clock normalize_time(int64_t seconds, int64_t nanoseconds, int64_t& days);

// Exact arithmetic on total nanoseconds: the quotient or remainder of a time
// by a divisor time (error 400 for a zero divisor), and a time times a factor.
Clock time_mul_div(int32_t seconds, int32_t nanoseconds, int32_t divisor_seconds, int32_t divisor_nanoseconds,
                   bool remainder);
Clock time_scale(int32_t seconds, int32_t nanoseconds, int32_t factor);

// The parts of a date: 1..5 by number (pick, poke, first .. fifth), the
// others by path word only.
enum DatePart : int32_t {
    DATE_YEAR = 1, DATE_MONTH, DATE_DAY, DATE_TIME, DATE_ZONE,
    DATE_DATE, DATE_YEARDAY, DATE_WEEKDAY,
};
// Replaces the date in args[0] by its part and answers it: integers, the time
// (none when there is none), the zone as a time!, the date alone (no time,
// zone 0); none_value for a part number outside these.
Value* pick_date_part(Value* args, int32_t part);

// A second operand the datatype does not combine with: the equality actions
// answer false (true for the not-equal ones), all others are error 312.
Value* unrelated_operand(uint8_t type, int action);

Value* time_type_dispatch(Value* args, int action);
Value* date_type_dispatch(Value* args, int action);
