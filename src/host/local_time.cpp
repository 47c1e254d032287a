#include "host/local_time.h"

#include <time.h>

#include "runtime/memory.h"
#include "runtime/types/date_pack.h"
#include "runtime/types/date_time.h"

namespace {

constexpr int32_t ZONE_UNIT_MINUTES = ZONE_UNIT_SECONDS / 60;

// 1-Jan-1970, counted from 1-Jan of year 0.
int64_t epoch_day() { return day_number(pack_date(1, 1, 1970)); }

}  // namespace

int32_t zone_offset(std::time_t t) {
    // TZ may have changed since the last conversion; tzset is cheap when it has not.
    tzset();
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

int32_t zone_units(int32_t minutes) {
    const int32_t half = ZONE_UNIT_MINUTES / 2;
    const int32_t units = minutes >= 0 ? (minutes + half) / ZONE_UNIT_MINUTES : -((half - minutes) / ZONE_UNIT_MINUTES);
    return units < ZONE_MIN ? ZONE_MIN : units > ZONE_MAX ? ZONE_MAX : units;
}

void date_from_unix_time(int64_t seconds, int32_t nanoseconds, Value& out) {
    const int32_t offset = zone_offset(static_cast<std::time_t>(seconds));
    // The date keeps the local clock reading; only a quarter-hour zone's field
    // differs from the offset that produced it.
    const int64_t local = seconds + int64_t{offset} * 60;
    int64_t days = epoch_day();
    const Clock c = normalize_time(local, nanoseconds, days);
    set_date(out, normalize_date(days, 0, 0, zone_units(offset)), static_cast<uint32_t>(c.seconds), c.nanoseconds);
}

int64_t date_to_unix_time(const Value& date) {
    const uint32_t p = date_packed(date);
    const int64_t time = date_has_time(date) ? date_seconds(date) : 0;
    return (day_number(p) - epoch_day()) * SECONDS_PER_DAY + time - int64_t{packed_zone(p)} * ZONE_UNIT_SECONDS;
}

Value* now_value() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto milliseconds = static_cast<int32_t>(ts.tv_nsec / 1000000);
    date_from_unix_time(ts.tv_sec, milliseconds * 1000000, *result_value);
    return result_value;
}
