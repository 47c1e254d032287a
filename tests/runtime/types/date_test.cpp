/*
 * Checks the calendar functions under dates first, then the date actions built on them, and last
 * compares the calendar with Python's. Tables of rows drive most tests: helpers are called
 * directly in loops that turn a thrown ScriptError into its code, while actions go through
 * run_cases. Two conventions run through the rows: zones count 30-minute units, so 4 means +2:00,
 * and a date without a time is a different value from the same date at midnight. Tests that read
 * parts by word use a fixture that sets up the word symbols, and the random test restores the
 * global generator state.
 */
#include "runtime/types/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/random.h"
#include "runtime/symbols.h"
#include "runtime/types/action_cases.h"
#include "support/shell_command.h"
#include "support/words.h"

namespace {

using namespace cases;
using test_support::word;

constexpr int32_t HOUR = 3600;

// A date with a time of day in hours and minutes, and a zone in 30-minute units.
Value At(uint32_t day, uint32_t month, uint32_t year, int32_t hours, int32_t minutes = 0, int32_t zone = 0) {
    // The result has a time even for hour 0, unlike Date called without seconds. At(31, 12, 1999,
    // 23, 59) holds 23 * 3600 + 59 * 60 = 86340 seconds.
    return Date(day, month, year, zone, static_cast<uint32_t>(hours * HOUR + minutes * 60));
}

// Used in failure messages; the zone is printed as raw 30-minute units, so +2:00 shows as 4.
std::string packed_text(uint32_t p) {
    return std::to_string(packed_day(p)) + "-" + std::to_string(packed_month(p)) + "-" + std::to_string(packed_year(p)) +
           " zone " + std::to_string(packed_zone(p));
}

TEST(Date, MonthLengthsAndLeapYears) {
    struct Row {
        const char* name;
        // Counted from 0, so 1 is February, whereas pack_date counts months from 1.
        int32_t month;
        uint32_t year;
        int32_t days;
    } rows[] = {
        {"January", 0, 2001, 31},          {"February of a common year", 1, 2001, 28},
        {"February of a leap year", 1, 2004, 29}, {"February of a century", 1, 1900, 28},
        {"February of a 400th year", 1, 2000, 29}, {"February of year 0", 1, 0, 29},
        {"April", 3, 2001, 30},            {"December", 11, 2001, 31},
    };
    // 1900 divides by 100 but not by 400 and has no leap day; 2000 and year 0 divide by 400 and
    // have one.
    for (const Row& r : rows)
        EXPECT_EQ(days_in_month(r.month, r.year), r.days) << r.name;
}

TEST(Date, DayCounts) {
    struct Row {
        const char* name;
        uint32_t a, b;
        // Days from b to a, so positive when a is the later date. The century gives 100 * 365 + 24
        // = 36524, as 1900 has no leap day. The whole range covers 65536 years with 15892 leap
        // days, 23936532 days in all, and the distance from first to last is one less.
        int32_t between;
    } rows[] = {
        {"March after January in a leap year", pack_date(1, 3, 2000), pack_date(1, 1, 2000), 60},
        {"a leap year", pack_date(1, 1, 2001), pack_date(1, 1, 2000), 366},
        {"a century without a leap day", pack_date(1, 1, 2000), pack_date(1, 1, 1900), 36524},
        {"backwards is negative", pack_date(1, 1, 1900), pack_date(1, 1, 2000), -36524},
        {"the zone is ignored", pack_date(2, 1, 2000, 10), pack_date(1, 1, 2000, -10), 1},
        {"the same day", pack_date(9, 9, 1999), pack_date(9, 9, 1999), 0},
        {"the whole packed range", pack_date(31, 12, 65535), pack_date(1, 1, 0), 23936531},
    };
    for (const Row& r : rows)
        EXPECT_EQ(days_between(r.a, r.b), r.between) << r.name;
    EXPECT_EQ(day_of_year(pack_date(31, 12, 2000)), 366);
    EXPECT_EQ(day_of_year(pack_date(31, 12, 1900)), 365);
    // Days of the year count from 1: 31 + 29 + 1 = 61 in a leap year.
    EXPECT_EQ(day_of_year(pack_date(1, 3, 2000)), 61);
    // Weekdays run from Monday as 1, so Saturday is 6.
    EXPECT_EQ(weekday(pack_date(1, 1, 2000)), 6) << "1-Jan-2000 was a Saturday";
    EXPECT_EQ(weekday(pack_date(1, 1, 0)), 6) << "1-Jan of year 0 was a Saturday";
    EXPECT_EQ(weekday(pack_date(3, 1, 2000)), 1) << "3-Jan-2000 was a Monday";
}

TEST(Date, NormalizeCarriesDaysAndMonths) {
    struct Row {
        const char* name;
        // Day and month both count from 0 here, so {14, 0, 2000} is 15 January. Values outside the
        // range carry: day 30 of month 1 in 2001 is 31 February, three days past the 28th, so 3
        // March. Months divide downward, so -13 is December two years back, not one. The huge rows
        // have zero low 32 bits, so a narrowing to int32_t would turn them into a plain 0 and
        // accept them.
        int64_t d, m, y;
        int32_t zone;
        uint32_t expected;  // 0: error 401
    } rows[] = {
        {"in range", 14, 0, 2000, 0, pack_date(15, 1, 2000)},
        {"31 February", 30, 1, 2001, 0, pack_date(3, 3, 2001)},
        {"day -1 is the last of the month before", -1, 2, 2000, 0, pack_date(29, 2, 2000)},
        {"month 12 is January after", 0, 12, 1999, 0, pack_date(1, 1, 2000)},
        {"month -1 is December before", 0, -1, 2000, 0, pack_date(1, 12, 1999)},
        {"month -13", 0, -13, 2000, 0, pack_date(1, 12, 1998)},
        {"month -12", 0, -12, 2000, 0, pack_date(1, 1, 1999)},
        {"a year of days forward", 366, 0, 2000, 0, pack_date(1, 1, 2001)},
        {"many days back", -730485, 0, 2000, 0, pack_date(1, 1, 0)},
        {"the zone is kept", 0, 0, 2000, -10, pack_date(1, 1, 2000, -10)},
        {"the last day packed", 30, 11, 65535, 0, pack_date(31, 12, 65535)},
        {"a year past the packed range", 31, 11, 65535, 0, 0},
        {"a year before year 0", -1, 0, 0, 0, 0},
        {"a huge day count", INT64_C(1) << 34, 0, 2000, 0, 0},
        {"a huge negative year", 0, 0, -(INT64_C(1) << 40), 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t got = 0;
        int error = 0;
        // When normalize_date throws, got stays 0 and only error is set; the checks below tell the
        // two outcomes apart by that.
        try {
            got = normalize_date(r.d, r.m, r.y, r.zone);
        } catch (const ScriptError& e) {
            error = error_code(e.error);
        }
        // An expected 0 asks for error 401. Otherwise there must be no error and the packed values
        // must match exactly, zone included.
        if (r.expected == 0)
            EXPECT_EQ(error, 401) << r.name << ": got " << packed_text(got);
        else
            EXPECT_TRUE(error == 0 && got == r.expected)
                << r.name << ": expected " << packed_text(r.expected) << ", got "
                << (error ? "error " + std::to_string(error) : packed_text(got));
    }
}

TEST(Date, UtcDaysAndTimes) {
    // UTC is local time minus the zone: 0:30 at +1:00 is 23:30 on the day before. Only the day
    // moves; the result keeps the zone bits of its input.
    EXPECT_EQ(date_to_utc_days(At(1, 1, 2000, 0, 30, 2)), pack_date(31, 12, 1999, 2)) << "0:30+1:00 is the day before";
    EXPECT_EQ(date_to_utc_days(At(31, 12, 1999, 23, 0, -4)), pack_date(1, 1, 2000, -4)) << "23:00-2:00 is the next day";
    EXPECT_EQ(date_to_utc_days(Date(1, 1, 2000, 2)), pack_date(1, 1, 2000, 2)) << "no time: the date itself";
    // The time wraps into one day on its own: 1:00 minus 2:00 is -1:00, so 23:00. The matching day
    // change comes from date_to_utc_days, so the two must be used together.
    EXPECT_EQ(time_to_utc(HOUR, 4), 86400 - HOUR);
    EXPECT_EQ(time_to_utc(23 * HOUR, -4), HOUR);
    EXPECT_EQ(time_to_utc(0, -64), 32 * HOUR - 86400) << "zones of more than a day stay within the day";
}

TEST(Date, CompareInUtc) {
    struct Row {
        const char* name;
        Value a, b;
        // The expected order of a against b, as -1, 0 or 1. A date without a time equals 10:00 on
        // its day, so 0 doesn't mean the two values are identical. In the last row, 0:30 at +1:00
        // falls before year 0 in UTC; such a day can't be a valid date, but must still sort first.
        int sign;
    } rows[] = {
        {"the same instant in two zones", At(1, 1, 2000, 10, 0, 4), At(1, 1, 2000, 8), 0},
        {"a date without time equals any time of its day", Date(1, 1, 2000), At(1, 1, 2000, 10), 0},
        {"days decide first", Date(1, 1, 2000), At(31, 12, 1999, 23, 59), 1},
        {"a zone moves the day", At(1, 1, 2000, 0, 30, 2), At(31, 12, 1999, 23, 45), -1},
        {"nanoseconds decide last", Date(1, 1, 2000, 0, 5, 1), Date(1, 1, 2000, 0, 5, 2), -1},
        {"the first day of year 0 in a zone east", At(1, 1, 0, 0, 30, 2), Date(1, 1, 0), -1},
    };
    for (const Row& r : rows) {
        const int c = compare_dates(r.a, r.b);
        // Only the sign of the result is checked, so compare_dates may return a value of any size.
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.name << ": " << describe(r.a) << " against " << describe(r.b);
    }
}

// The result is a time in 32-bit seconds, at most 2147483647, which is 24855 days and 11647
// seconds. So 24855 days fit, but 23 hours more don't. The day count is limited by itself: the row
// with 24856 days fails although its 2147472060 seconds would fit. For negative results, seconds
// and nanoseconds are both negative: 0 minus 1.5 seconds is -1 and -500000000.
TEST(Date, Difference) {
    struct Row {
        const char* name;
        Value a, b;
        Outcome expected;
    } rows[] = {
        {"a day", Date(2, 1, 2000), Date(1, 1, 2000), gives(Time(86400))},
        {"across zones", At(1, 1, 2000, 10, 0, 4), At(1, 1, 2000, 7), gives(Time(HOUR))},
        {"backwards", Date(1, 1, 2000), At(1, 1, 2000, 1, 30), gives(Time(-5400))},
        {"nanoseconds", Date(1, 1, 2000, 0, 0, 0), Date(1, 1, 2000, 0, 1, 500000000), gives(Time(-1, -500000000))},
        {"a missing time in a zone counts as its midnight", Date(1, 1, 2000, 2), Date(1, 1, 2000), gives(Time(-HOUR))},
        {"seventy years", Date(1, 1, 2070), Date(1, 1, 2000), fails(401)},
        {"24856 days even when the seconds fit", At(20, 1, 2068, 0), At(1, 1, 2000, 23, 59), fails(401)},
        {"24855 days whose seconds do not fit", At(19, 1, 2068, 23), At(1, 1, 2000, 0), fails(401)},
        {"24855 days that fit", At(19, 1, 2068, 0), At(1, 1, 2000, 0), gives(Time(24855 * 86400))},
        {"seventy years back", Date(1, 1, 2000), Date(1, 1, 2070), fails(401)},
    };
    for (const Row& r : rows) {
        Outcome got{};
        // A thrown error becomes an outcome too, so that value rows and error rows go through the
        // same comparison.
        try {
            got = gives(*date_difference(r.a, r.b));
        } catch (const ScriptError& e) {
            got = fails(error_code(e.error));
        }
        EXPECT_TRUE(same_outcome(got, r.expected))
            << r.name << ": expected " << describe(r.expected) << ", got " << describe(got);
    }
}

// Subtracting two dates counts calendar days and ignores times and zones, unlike date_difference,
// which works in UTC. Adding a time carries into the date: 23:00 plus 2:00 is 25:00, so 1:00 on
// the next day. It needs a date that has a time, otherwise it fails with 312. Leaving the range of
// years is 401 instead. INT32_MIN has its own row because its negation doesn't fit in 32 bits, so
// a subtraction can't simply negate and add.
TEST(Date, Arithmetic) {
    run_cases({
        {"1-Jan-2000 + 31", A_ADD, {Date(1, 1, 2000), I(31)}, gives(Date(1, 2, 2000))},
        {"1-Mar-2000 - 1", A_SUBTRACT, {Date(1, 3, 2000), I(1)}, gives(Date(29, 2, 2000))},
        {"1-Mar-1900 - 1", A_SUBTRACT, {Date(1, 3, 1900), I(1)}, gives(Date(28, 2, 1900))},
        {"days keep the time and zone", A_ADD, {At(31, 12, 1999, 5, 0, 2), I(1)}, gives(At(1, 1, 2000, 5, 0, 2))},
        {"an integer adds a date", A_ADD, {I(1), Date(31, 12, 1999)}, gives(Date(1, 1, 2000))},
        {"a time adds a date", A_ADD, {Time(HOUR), At(1, 1, 2000, 5)}, gives(At(1, 1, 2000, 6))},
        {"two dates are calendar days apart", A_SUBTRACT, {Date(1, 3, 2000), Date(1, 1, 2000)}, gives(I(60))},
        {"the zones do not count", A_SUBTRACT, {At(2, 1, 2000, 1, 0, 10), At(1, 1, 2000, 23)}, gives(I(1))},
        {"a time carries into the next year", A_ADD, {At(31, 12, 1999, 23), Time(2 * HOUR)}, gives(At(1, 1, 2000, 1))},
        {"a time carries back a day", A_SUBTRACT, {At(1, 1, 2000, 0), Time(1)},
         gives(Date(31, 12, 1999, 0, 86399))},
        {"nanoseconds borrow from the day", A_SUBTRACT, {Date(1, 1, 2000, 0, 0, 0), Time(0, 1)},
         gives(Date(31, 12, 1999, 0, 86399, 999999999))},
        {"a date without time takes no time", A_ADD, {Date(1, 1, 2000), Time(2 * HOUR)}, fails(312)},
        {"past the last packed year", A_ADD, {Date(31, 12, 65535), I(1)}, fails(401)},
        {"before year 0", A_SUBTRACT, {Date(1, 1, 0), I(1)}, fails(401)},
        {"the largest integer of days", A_ADD, {Date(1, 1, 2000), I(INT32_MAX)}, fails(401)},
        {"the smallest integer of days", A_SUBTRACT, {Date(1, 1, 2000), I(INT32_MIN)}, fails(401)},
        {"two dates do not add", A_ADD, {Date(1, 1, 2000), Date(1, 1, 2000)}, fails(312)},
        {"a date does not multiply", A_MULTIPLY, {Date(1, 1, 2000), I(2)}, fails(312)},
        {"a decimal of days", A_ADD, {Date(1, 1, 2000), D(1.0)}, fails(312)},
        {"negate", A_NEGATE, {Date(1, 1, 2000)}, fails(312)},
    });
}

// Equality with another type is simply false, while an order against it fails with 312. Minimum
// and maximum compare in UTC but give back the original value: 12:00 at +1:00 is 11:00 UTC and
// loses to 11:30. Odd and even look at the day of the month.
TEST(Date, ComparisonsAndTests) {
    run_cases({
        {"the same instant in two zones", A_EQUAL, {At(1, 1, 2000, 10, 0, 4), At(1, 1, 2000, 8)}, gives(L(true))},
        {"strict equality compares the same way", A_STRICT_EQUAL, {Date(1, 1, 2000), At(1, 1, 2000, 10)},
         gives(L(true))},
        {"earlier in UTC", A_LESSER, {At(1, 1, 2000, 0, 30, 2), At(31, 12, 1999, 23, 45)}, gives(L(true))},
        {"not an integer", A_EQUAL, {Date(1, 1, 2000), I(5)}, gives(L(false))},
        {"not-equal to an integer", A_NOT_EQUAL, {Date(1, 1, 2000), I(5)}, gives(L(true))},
        {"no order against an integer", A_LESSER, {Date(1, 1, 2000), I(5)}, fails(312)},
        {"minimum", A_MINIMUM, {Date(2, 1, 2000), Date(1, 1, 2000)}, gives(Date(1, 1, 2000))},
        {"maximum in UTC", A_MAXIMUM, {At(1, 1, 2000, 12, 0, 2), At(1, 1, 2000, 11, 30)},
         gives(At(1, 1, 2000, 11, 30))},
        {"odd day", A_ODD, {Date(3, 1, 2000)}, gives(L(true))},
        {"even day", A_EVEN, {Date(3, 1, 2000)}, gives(L(false))},
    });
}

// Fills the symbol table entries for the date part words before each test that uses it, so that
// paths such as date/year can be recognised. There is no teardown, so the entries stay set
// afterwards.
class DateParts : public testing::Test {
protected:
    void SetUp() override {
        // Pairs each table slot with the spelling to intern for it. "hour" is interned as well,
        // although dates refuse it: that row then tests a known word that is no date part, not an
        // unknown one.
        const struct {
            uint32_t index;
            const char* name;
        } words[] = {{BW_DATE, "date"},   {BW_WEEKDAY, "weekday"}, {BW_YEAR, "year"},     {BW_MONTH, "month"},
                     {BW_DAY, "day"},     {BW_TIME, "time"},       {BW_JULIAN, "julian"}, {BW_YEARDAY, "yearday"},
                     {BW_ZONE, "zone"},   {BW_HOUR, "hour"}};
        for (const auto& w : words) boot_word_symbols[w.index] = intern_symbol(w.name);
    }
};

TEST_F(DateParts, Reading) {
    // Zone 11 is 5:30 and 37815 seconds are 10:30:15.
    const Value d = Date(1, 2, 2000, 11, 37815, 250000000);
    // An unset third argument makes a path read; another value there makes it write. Numbers pick
    // parts in the order year, month, day, time, zone, after truncation, so 5.9 reads the zone.
    // The zone reads as a time, 11 * 1800 seconds. A number outside the parts gives none, but a
    // word or string that names no part fails with 311. Julian and yearday both count days of the
    // year: 1 February is 31 + 1 = 32.
    run_cases({
        {"year", A_FIRST, {d}, gives(I(2000))},
        {"month", A_SECOND, {d}, gives(I(2))},
        {"day", A_THIRD, {d}, gives(I(1))},
        {"time", A_FOURTH, {d}, gives(Time(37815, 250000000))},
        {"zone", A_FIFTH, {d}, gives(Time(11 * 1800))},
        {"no time is none", A_FOURTH, {Date(1, 1, 2000)}, gives(N())},
        {"pick by logic true", A_PICK, {d, L(true)}, gives(I(2000))},
        {"pick by a truncated decimal", A_PICK, {d, D(5.9)}, gives(Time(11 * 1800))},
        {"pick outside", A_PICK, {d, I(6)}, gives(N())},
        {"pick before", A_PICK, {d, I(0)}, gives(N())},
        {"path year", A_PATH, {d, word("year"), U()}, gives(I(2000))},
        {"path date drops time and zone", A_PATH, {d, word("date"), U()}, gives(Date(1, 2, 2000))},
        {"path yearday", A_PATH, {Date(31, 12, 2000), word("yearday"), U()}, gives(I(366))},
        {"path julian", A_PATH, {d, word("julian"), U()}, gives(I(32))},
        {"path weekday", A_PATH, {Date(1, 1, 2000), word("weekday"), U()}, gives(I(6))},
        {"path by part number", A_PATH, {d, I(2), U()}, gives(I(2))},
        {"path number past the parts", A_PATH, {d, I(7), U()}, gives(N())},
        {"path by another word", A_PATH, {d, word("hour"), U()}, fails(311)},
        {"path by a string", A_PATH, {d, Str("year"), U()}, fails(311)},
    });
}

TEST_F(DateParts, Writing) {
    const Value d = At(15, 1, 2000, 10, 0, 4);
    // Writing a day, month or time out of range carries, so day 0 of March 2000 is 29 February and
    // 36:00 is noon on the next day. A year must fit the packed range (401). Setting the zone
    // keeps the clock time instead of converting it, and 4200 seconds truncate to 2 units, 1:00.
    // Setting the time to none also clears the zone, while a zone of none leaves the time alone.
    // Writing to a part number outside the range fails with 314, where reading gives none.
    run_cases({
        {"day 0 is the last of the month before", A_PATH, {Date(1, 3, 2000), word("day"), I(0)},
         gives(Date(29, 2, 2000))},
        {"month 13 is January after", A_PATH, {Date(15, 1, 2000), word("month"), I(13)}, gives(Date(15, 1, 2001))},
        {"year", A_POKE, {d, I(1), I(1999)}, gives(At(15, 1, 1999, 10, 0, 4))},
        {"year past the packed range", A_POKE, {d, I(1), I(70000)}, fails(401)},
        {"negative year", A_POKE, {d, I(1), I(-1)}, fails(401)},
        {"day from a decimal", A_POKE, {d, I(3), D(2.0)}, fails(305)},
        {"time carries", A_PATH, {Date(4, 7, 1976), word("time"), Time(36 * HOUR)}, gives(At(5, 7, 1976, 12))},
        {"a negative time goes back a day", A_PATH, {Date(4, 7, 1976), word("time"), Time(-HOUR)},
         gives(At(3, 7, 1976, 23))},
        {"time none drops the time and the zone", A_POKE, {d, I(4), N()}, gives(Date(15, 1, 2000))},
        {"time from an integer", A_POKE, {d, I(4), I(5)}, fails(305)},
        {"zone truncates to 30-minute units", A_PATH, {d, word("zone"), Time(4200)}, gives(At(15, 1, 2000, 10, 0, 2))},
        {"zone none", A_PATH, {d, word("zone"), N()}, gives(At(15, 1, 2000, 10))},
        {"zone past the packed range", A_PATH, {d, word("zone"), Time(40 * HOUR)}, fails(305)},
        {"zone below the packed range", A_PATH, {d, word("zone"), Time(-33 * HOUR)}, fails(305)},
        {"zone from an integer", A_PATH, {d, word("zone"), I(2)}, fails(305)},
        {"date replaces the calendar date and keeps the time", A_PATH, {d, word("date"), Date(4, 7, 1976)},
         gives(At(4, 7, 1976, 10))},
        {"date from a string", A_PATH, {d, word("date"), Str("x")}, fails(305)},
        {"weekday is read only", A_PATH, {d, word("weekday"), I(3)}, fails(311)},
        {"yearday is read only", A_PATH, {d, word("yearday"), I(3)}, fails(311)},
        {"julian is read only", A_PATH, {d, word("julian"), I(3)}, fails(311)},
        {"poke outside", A_POKE, {d, I(6), I(1)}, fails(314)},
        {"path number outside", A_PATH, {d, I(8), I(1)}, fails(314)},
    });
}

TEST(Date, Conversions) {
    // A block may start with the year or with the day. Its numbers may be decimals, which
    // truncate, though poking a decimal into the day fails. The zone is stricter here than in a
    // path write: it must be a whole number of 30-minute units, so 0:20 fails with 305 instead of
    // truncating. Days and times still carry: 31 February 2001 becomes 3 March, and 25:00 becomes
    // 1:00 on the next day.
    run_cases({
        {"[year month day]", A_TO, {T(T_DATE), Block({I(2000), I(1), I(15)})}, gives(Date(15, 1, 2000))},
        {"[day month year]", A_TO, {T(T_DATE), Block({I(15), I(1), I(2000)})}, gives(Date(15, 1, 2000))},
        {"decimals truncate", A_TO, {T(T_DATE), Block({D(15.9), I(1), I(2000)})}, gives(Date(15, 1, 2000))},
        {"with time and zone", A_TO, {T(T_DATE), Block({I(15), I(1), I(2000), Time(10 * HOUR), Time(2 * HOUR)})},
         gives(At(15, 1, 2000, 10, 0, 4))},
        {"a zone of 0:20", A_TO, {T(T_DATE), Block({I(15), I(1), I(2000), Time(10 * HOUR), Time(1200)})},
         fails(305)},
        {"a zone with nanoseconds", A_TO,
         {T(T_DATE), Block({I(15), I(1), I(2000), Time(10 * HOUR), Time(2 * HOUR, 5)})}, fails(305)},
        {"a zone past the packed range", A_TO,
         {T(T_DATE), Block({I(15), I(1), I(2000), Time(10 * HOUR), Time(40 * HOUR)})}, fails(305)},
        {"more after the zone", A_TO,
         {T(T_DATE), Block({I(15), I(1), I(2000), Time(0), Time(0), I(1)})}, fails(305)},
        {"31 February carries", A_TO, {T(T_DATE), Block({I(31), I(2), I(2001)})}, gives(Date(3, 3, 2001))},
        {"a time of day carries", A_TO, {T(T_DATE), Block({I(1), I(1), I(2000), Time(25 * HOUR)})},
         gives(At(2, 1, 2000, 1))},
        {"two values", A_TO, {T(T_DATE), Block({I(1), I(1)})}, fails(305)},
        {"a string among the numbers", A_TO, {T(T_DATE), Block({I(1), Str("x"), I(2000)})}, fails(305)},
        {"a year past the packed range", A_TO, {T(T_DATE), Block({I(1), I(1), I(99999)})}, fails(401)},
        {"from text", A_TO, {T(T_DATE), Str("5-May-2005/5:00")}, gives(At(5, 5, 2005, 5))},
        {"from text that is no date", A_TO, {T(T_DATE), Str("nonsense")}, fails(305)},
        {"from a date", A_MAKE, {T(T_DATE), At(1, 1, 2000, 1)}, gives(At(1, 1, 2000, 1))},
        {"from an integer", A_TO, {T(T_DATE), I(5)}, fails(305)},
    });
}

TEST(Date, Random) {
    // The fixed seed makes the draws repeatable; the old state is restored at the end of the test.
    const uint32_t saved = set_random_seed(4242);
    for (int i = 0; i < 200; i++) {
        // The dispatcher is called directly with a four-slot argument array, the unused slots
        // being none.
        Value args[4] = {Date(31, 12, 2000, 3, 86399, 7), N(), N(), N()};
        const Value got = *date_type_dispatch(args, A_RANDOM);
        const uint32_t p = date_packed(got);
        // A draw may reach one year past the argument's, hence 2001. It keeps the zone and has a
        // time, but its nanoseconds are 0 even though the argument has 7.
        EXPECT_TRUE(packed_year(p) >= 1 && packed_year(p) <= 2001 && packed_zone(p) == 3 && date_has_time(got) &&
                    date_nanoseconds(got) == 0)
            << "got " << describe(got);
    }
    // With true as the second argument the date seeds the generator: 2 January is day 2 of the
    // year, plus 1 second, gives 3.
    Value seed[4] = {Date(2, 1, 2000, 0, 1), L(true), N(), N()};
    EXPECT_EQ(date_type_dispatch(seed, A_RANDOM)->type, T_UNSET);
    EXPECT_EQ(random_state, 3u) << "the day of the year plus the seconds";
    Value no_time[4] = {Date(2, 1, 2000), L(true), N(), N()};
    date_type_dispatch(no_time, A_RANDOM);
    EXPECT_EQ(random_state, 2u) << "a missing time counts as 0";
    // With year 0 there is no year from 1 upward to draw, and the action fails with 312.
    EXPECT_EQ(run_action(A_RANDOM, {Date(1, 1, 0)}).error, 312);
    set_random_seed(saved);
}

// Python's datetime is the oracle for the proleptic Gregorian calendar over
// years 1..9999: day differences, weekdays, days of the year and sums.
TEST(Date, AgreesWithPythonOverTenThousandDates) {
    // The interpreter is optional on the machine, so without it the test is skipped, not failed.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    struct Case {
        uint32_t a, b;
        int32_t k;
    };
    std::mt19937 gen(20001);
    // Both ends are included. Python's dates start at year 1, so the range leaves out year 0,
    // although packed dates allow it.
    std::uniform_int_distribution<int64_t> day_of_range(day_number(pack_date(1, 1, 1)),
                                                        day_number(pack_date(31, 12, 9999)));
    // Up to about 1095 years either way, so some sums leave the years Python can hold and test
    // that limit too.
    std::uniform_int_distribution<int32_t> offset(-400000, 400000);
    // Turns a day number back into a date as day n, counted from 0, of January in year 0. This is
    // the inverse of day_number, which the range above relies on.
    const auto date_at = [](int64_t n) { return normalize_date(n, 0, 0, 0); };
    std::vector<Case> cases;
    // The braces fix the order of evaluation from left to right, so a, b and k take their random
    // numbers in that order.
    for (int i = 0; i < 10000; i++) cases.push_back({date_at(day_of_range(gen)), date_at(day_of_range(gen)), offset(gen)});

    // The process id keeps test runs at the same time from sharing a file.
    const std::string in = testing::TempDir() + "vanto_dates_" + std::to_string(getpid());
    {
        // The inner block closes the stream, which writes out what is still buffered before Python
        // opens the file.
        std::ofstream f(in);
        for (const Case& c : cases)
            f << packed_year(c.a) << ' ' << packed_month(c.a) << ' ' << packed_day(c.a) << ' ' << packed_year(c.b)
              << ' ' << packed_month(c.b) << ' ' << packed_day(c.b) << ' ' << c.k << '\n';
    }
    // Prints one line per case, in input order: days from b to a, the weekday with Monday as 1,
    // the day of the year, and the date k days after a. A sum outside Python's years is printed as
    // "out".
    const std::string script =
        "import sys, datetime as t\n"
        "for line in open(sys.argv[1]):\n"
        "    y, m, d, y2, m2, d2, k = map(int, line.split())\n"
        "    a, b = t.date(y, m, d), t.date(y2, m2, d2)\n"
        "    try:\n"
        "        s = a + t.timedelta(days=k); s = '%d-%d-%d' % (s.year, s.month, s.day)\n"
        "    except OverflowError:\n"
        "        s = 'out'\n"
        "    print((a - b).days, a.isoweekday(), a.timetuple().tm_yday, s)\n";
    const std::string py = in + ".py";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the command runs.
    std::ofstream(py) << script;
    const test_support::CommandRun python = test_support::read_command("/usr/bin/python3 " + py + " " + in);
    ASSERT_EQ(python.exit_code, 0);
    const std::string& output = python.output;
    std::remove(in.c_str());
    std::remove(py.c_str());

    std::istringstream lines(output);
    int mismatches = 0;
    size_t i = 0;
    // Stops at the end of either list. The count i is kept outside the loop so that missing output
    // lines are noticed below.
    for (std::string line; std::getline(lines, line) && i < cases.size(); i++) {
        const Case& c = cases[i];
        std::istringstream fields(line);
        int32_t between, week, yearday;
        std::string sum;
        fields >> between >> week >> yearday >> sum;
        // Stays "out" if normalize_date throws or if the year falls outside Python's range.
        std::string mine = "out";
        try {
            // The packed day and month count from 1 and normalize_date counts from 0, hence both
            // subtractions. Adding k to the day alone is enough, since the carry finds the month
            // and year.
            const uint32_t p =
                normalize_date(int64_t{packed_day(c.a)} - 1 + c.k, packed_month(c.a) - 1, packed_year(c.a), 0);
            // Year 0 and years from 10000 on are valid packed dates but overflow in Python, so
            // they must count as "out" here too.
            if (packed_year(p) >= 1 && packed_year(p) <= 9999)
                mine = std::to_string(packed_year(p)) + "-" + std::to_string(packed_month(p)) + "-" +
                       std::to_string(packed_day(p));
        } catch (const ScriptError&) {
            // before year 0: out of Python's range as well
        }
        const bool same = days_between(c.a, c.b) == between && weekday(c.a) == week &&
                          day_of_year(c.a) == yearday && mine == sum;
        // Details are reported for the first five mismatches only, while the count goes on for the
        // check at the end.
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << packed_text(c.a) << " and " << packed_text(c.b) << ", " << c.k << " days: python says "
                          << line << "; got " << days_between(c.a, c.b) << ' ' << weekday(c.a) << ' '
                          << day_of_year(c.a) << ' ' << mine;
    }
    // Without this, a script that printed too little would pass with no mismatches.
    EXPECT_EQ(i, cases.size()) << "python answered fewer lines";
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
