// The calendar rules of the packed date (the layout's accessors are in
// value.h): month lengths, the leap rule, the zone field's range.
#pragma once
#include <cstdint>

constexpr int32_t ZONE_MIN = -64;  // the zone field is a signed 7-bit count of 30-minute units
constexpr int32_t ZONE_MAX = 63;
constexpr uint32_t MAX_YEAR = 65535;  // the largest year the date cell holds, so every molded date loads back

inline bool is_leap_year(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// month 1..12
inline uint32_t days_of_month(uint32_t month, uint32_t year) {
    static constexpr uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}
