// The host's clock and time zone joined to date! values: the zone in force at
// an instant, local dates of instants and back, and the current local time.
#pragma once
#include <cstdint>
#include <ctime>

#include "runtime/value.h"

// The local zone's offset east of UTC in minutes at the instant `t`, summer
// time included; 0 when the C library cannot convert it.
int32_t zone_offset(std::time_t t);
// The zone field of an offset in minutes: the nearest 30-minute unit (a
// quarter-hour zone such as +5:45 goes to the unit farther from UTC), kept
// within what the packed date holds.
int32_t zone_units(int32_t minutes);

// A date! of the local clock at an instant (seconds since 1970 UTC), with the
// zone in force at that instant. Error 401 when the year does not fit.
void date_from_unix_time(int64_t seconds, int32_t nanoseconds, Value& out);
// The instant a date! names, as seconds since 1970 UTC; a date without time
// names its midnight in its zone.
int64_t date_to_unix_time(const Value& date);

// The current local date and time in result_value, to the millisecond.
Value* now_value();
