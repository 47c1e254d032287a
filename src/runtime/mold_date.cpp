// The text of times and dates: 1:30, 0:00:00.5, -1:00, 1-Jan-2000/10:30+5:30.
#include <algorithm>
#include <charconv>

#include "runtime/mold.h"
#include "runtime/scan_values.h"

namespace {

constexpr int64_t NANOS = 1000000000;

const char* const month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The buffers have 24 bytes of room at p.
char* put_int(char* p, int64_t n) { return std::to_chars(p, p + 24, n).ptr; }

char* put_two(char* p, int64_t n) {
    *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
}

// Hours without leading zeros, two-digit minutes, then seconds and the
// fraction only when there are any. Taken as one count of nanoseconds, so
// seconds and nanoseconds of mixed signs still give one sign.
char* put_clock(char* p, int32_t seconds, int32_t nanoseconds, char mark) {
    int64_t total = int64_t{seconds} * NANOS + nanoseconds;
    if (total < 0) {
        *p++ = '-';
        total = -total;
    }
    const int64_t s = total / NANOS;
    const int64_t ns = total % NANOS;
    // The few times of the last hour a 32-bit count reaches are written with
    // that hour in the minutes (596522:74:07), as the scanner reads no more hours.
    const int64_t hours = std::min<int64_t>(s / 3600, MAX_TIME_HOURS - 1);
    const int64_t minutes = (s - hours * 3600) / 60;
    p = put_int(p, hours);
    *p++ = ':';
    p = put_two(p, minutes);
    if (s % 60 == 0 && ns == 0) return p;
    *p++ = ':';
    p = put_two(p, s % 60);
    if (ns) {
        *p++ = mark;
        char digits[9];
        int64_t rest = ns;
        for (int i = 8; i >= 0; i--, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
        int n = 9;
        while (digits[n - 1] == '0') n--;
        for (int i = 0; i < n; i++) *p++ = digits[i];
    }
    return p;
}

char mark_of(const MoldOptions& o) { return o.decimal_mark ? o.decimal_mark : '.'; }

}  // namespace

void mold_time(const Value& v, Series* out, const MoldOptions& o) {
    char buf[48];
    const char* end = put_clock(buf, time_seconds(v), time_nanoseconds(v), mark_of(o));
    mold_append(out, buf, static_cast<uint32_t>(end - buf));
}

void mold_date(const Value& v, Series* out, const MoldOptions& o) {
    const uint32_t packed = date_packed(v);
    const char separator = o.digits && o.digits != '#' ? static_cast<char>(o.digits) : '-';
    const bool numeric_month = o.digits == '#' || o.month == '#';
    const uint32_t month = packed_month(packed);

    char buf[96];
    char* p = put_int(buf, packed_day(packed));
    *p++ = separator;
    if (numeric_month || month < 1 || month > 12) {
        p = put_int(p, month);
    } else {
        for (const char* m = month_abbreviations[month - 1]; *m; m++) *p++ = *m;
    }
    *p++ = separator;
    const uint32_t year = packed_year(packed);
    for (uint32_t scale = 1000; scale > 1 && year < scale; scale /= 10) *p++ = '0';
    p = put_int(p, year);
    if (date_has_time(v)) {
        *p++ = '/';
        p = put_clock(p, static_cast<int32_t>(date_seconds(v)), date_nanoseconds(v), mark_of(o));
    }
    if (const int32_t zone = packed_zone(packed)) {
        *p++ = zone < 0 ? '-' : '+';
        const int32_t units = zone < 0 ? -zone : zone;
        p = put_int(p, units / 2);
        *p++ = ':';
        *p++ = units % 2 ? '3' : '0';
        *p++ = '0';
    }
    mold_append(out, buf, static_cast<uint32_t>(p - buf));
}
