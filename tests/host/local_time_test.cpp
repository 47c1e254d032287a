/*
 * Checks the step between Unix times and the language's date values under several time zones,
 * first by direct calls and then through the interpreter's own `now`. A direct check that depends
 * on a zone runs inside a TzScope, because TZ and the C library's zone state belong to the whole
 * process. Expected zones come from the offset in minutes, which is turned into half-hour units.
 * Nepal's 5:45 does not fit those units, so its zone field differs from its true offset, and
 * several tests are shaped around that.
 */
#include "host/local_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/types/date_time.h"
#include "support/molded.h"
#include "support/shell_command.h"

namespace {

// Sets TZ for a scope and restores it (or its absence) after. POSIX zone
// texts need no zone database.
class TzScope {
public:
    explicit TzScope(const char* tz) {
        const char* old = std::getenv("TZ");
        // Unset and empty are different settings of TZ, so the absence is remembered apart from
        // the text.
        had_ = old != nullptr;
        // The text is copied before setenv runs, since the pointer from getenv may not outlive a
        // change to the variable.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // Changing the variable alone need not reach the C library's zone state; localtime_r, for
        // one, is not required to look at TZ again.
        tzset();
    }
    ~TzScope() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // A copy would put the old zone back twice, the second time perhaps in the middle of another
    // scope.
    TzScope(const TzScope&) = delete;
    TzScope& operator=(const TzScope&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

constexpr const char* UTC = "UTC0";
// Five hours west of UTC in winter, -300 minutes. The summer zone names no offset, so POSIX puts
// it one hour ahead, at -240.
constexpr const char* NEW_YORK = "EST5EDT,M3.2.0,M11.1.0";  // summer time from March to November
// POSIX counts offsets westward, so a zone east of UTC carries a minus sign: this one is 330
// minutes ahead.
constexpr const char* INDIA = "IST-5:30";
constexpr const char* NEPAL = "NPT-5:45";

constexpr std::time_t WINTER_NOON = 1705320000;  // 15-Jan-2024/12:00 UTC
constexpr std::time_t SUMMER_NOON = 1721044800;  // 15-Jul-2024/12:00 UTC

using test_support::molded;

std::string local_date(std::time_t t, int32_t nanoseconds = 0) {
    Value d;
    date_from_unix_time(t, nanoseconds, d);
    return molded(d);
}

// A tie goes away from zero: 345 / 30 is 11.5 and gives 12, and -345 gives -12. Results are held
// to the range -64 to 63, so 40 hours east, which would be 80 units, gives 63.
TEST(LocalTime, ZoneUnitsRoundToTheNearestHalfHour) {
    struct Row {
        const char* name;
        int32_t minutes, units;
    } rows[] = {
        {"UTC", 0, 0},
        {"an hour east", 60, 2},
        {"five hours west", -300, -10},
        {"half-hour zone east", 330, 11},
        {"half-hour zone west", -570, -19},
        {"a quarter-hour zone goes away from UTC", 345, 12},
        {"a quarter-hour zone west goes away from UTC", -345, -12},
        {"twelve and three quarters", 765, 26},
        {"fourteen minutes rounds down", 14, 0},
        {"sixteen minutes rounds up", 16, 1},
        {"beyond the packed zone east", 40 * 60, 63},
        {"beyond the packed zone west", -40 * 60, -64},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zone_units(r.minutes), r.units) << r.name << " (" << r.minutes << " minutes)";
}

// The offset stays exact in minutes while the date's zone is rounded. Nepal at 12:00 UTC has
// offset 345 and clock 17:45, but its zone is written +6:00.
TEST(LocalTime, OffsetAndLocalDatesUnderZones) {
    struct Row {
        const char* name;
        const char* tz;
        std::time_t t;
        int32_t offset;
        const char* date;
    } rows[] = {
        {"UTC in winter", UTC, WINTER_NOON, 0, "15-Jan-2024/12:00"},
        {"UTC in summer", UTC, SUMMER_NOON, 0, "15-Jul-2024/12:00"},
        {"New York in winter", NEW_YORK, WINTER_NOON, -300, "15-Jan-2024/7:00-5:00"},
        {"New York in summer time", NEW_YORK, SUMMER_NOON, -240, "15-Jul-2024/8:00-4:00"},
        {"India", INDIA, WINTER_NOON, 330, "15-Jan-2024/17:30+5:30"},
        {"Nepal keeps its clock, its zone rounds", NEPAL, WINTER_NOON, 345, "15-Jan-2024/17:45+6:00"},
        {"a local date on the day before in UTC", NEW_YORK, 1704081600, -300, "31-Dec-2023/23:00-5:00"},
        {"before 1970", UTC, -1, 0, "31-Dec-1969/23:59:59"},
        {"a leap day", INDIA, 951782400, 330, "29-Feb-2000/5:30+5:30"},
    };
    for (const Row& r : rows) {
        // Made anew for each row, so one row's zone is undone before the next is set.
        const TzScope zone(r.tz);
        EXPECT_EQ(zone_offset(r.t), r.offset) << r.name;
        EXPECT_EQ(local_date(r.t), r.date) << r.name;
    }
}

TEST(LocalTime, DatesNameTheirInstant) {
    // Besides the two noons these are the epoch itself, a time about ten years before it with odd
    // seconds, and the first second of 2100, which is past the range of a signed 32-bit count.
    const std::time_t instants[] = {WINTER_NOON, SUMMER_NOON, 0, -86400 * 3650 + 17, 4102444800};
    // Nepal is left out because its date cannot name its instant: 17:45+6:00 reads back as 11:45
    // UTC, 900 seconds early.
    for (const char* tz : {UTC, NEW_YORK, INDIA}) {
        const TzScope zone(tz);
        for (std::time_t t : instants) {
            Value d;
            date_from_unix_time(t, 0, d);
            EXPECT_EQ(date_to_unix_time(d), t) << tz << ": " << molded(d);
        }
    }
    Value midnight;
    // The last argument is a zone of two half hours, +1:00. Midnight there on 2 January is 23:00
    // UTC on the 1st, or 82800 seconds.
    set_date(midnight, pack_date(2, 1, 1970, 2));
    EXPECT_EQ(date_to_unix_time(midnight), 86400 - 3600) << "a date without time is its midnight in its zone";
}

std::time_t realtime_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

TEST(LocalTime, NowIsTheClockInTheLocalZone) {
    for (const char* tz : {UTC, NEW_YORK, INDIA, NEPAL}) {
        const TzScope zone(tz);
        // time() reads the kernel's coarse clock, which may lag the fine one
        // that `now` reads by a tick across a second's turn.
        const std::time_t before = realtime_seconds();
        const Value now = *now_value();
        const std::time_t after = realtime_seconds();
        ASSERT_EQ(now.type, T_DATE) << tz;
        ASSERT_TRUE(date_has_time(now)) << tz;
        EXPECT_EQ(packed_zone(date_packed(now)), zone_units(zone_offset(before))) << tz;
        EXPECT_EQ(date_nanoseconds(now) % 1000000, 0) << tz << ": milliseconds only";
        // A quarter-hour zone's field is rounded, so the instant is read
        // back from the clock reading and the true offset.
        const int64_t instant = date_to_unix_time(now) + int64_t{packed_zone(date_packed(now))} * 1800 -
                                int64_t{zone_offset(before)} * 60;
        // The second may turn between the readings, so a range is checked. For Nepal the
        // correction adds 12 * 1800 - 345 * 60 = 900 seconds; in the other zones it is zero.
        EXPECT_TRUE(instant >= before && instant <= after) << tz << ": " << molded(now);
    }
}

// Feeds the input to the interpreter as its standard input and answers what it printed from the
// first prompt on. The process id in the file name keeps test processes running side by side
// apart.
std::string console(const char* tz, const std::string& input) {
    const std::string in = testing::TempDir() + "vanto_now_" + std::to_string(getpid());
    if (FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(input.c_str(), f);
        std::fclose(f);
    }
    // The assignment before the command sets TZ for the child alone.
    const std::string command = std::string("TZ='") + tz + "' " + VANTO_BINARY + " -q < " + in + " 2>&1";
    const std::string output = test_support::read_command(command).output;
    std::remove(in.c_str());
    // The graphical edition's banner comes before the first prompt.
    const size_t prompt = output.find(">> ");
    // Without a prompt the whole output is answered, so a failed comparison shows what was printed
    // instead.
    return prompt == std::string::npos ? output : output.substr(prompt);
}

// Writes a zone the way the console shows it, as a time: 12 units are 21600 seconds, or 6:00.
std::string zone_text(int32_t units) {
    Value z;
    set_time(z, units * 1800, 0);
    return molded(z);
}

TEST(LocalTime, NowNativeUnderZones) {
    for (const char* tz : {UTC, NEW_YORK, INDIA, NEPAL}) {
        int32_t units;
        {
            const TzScope zone(tz);
            units = zone_units(zone_offset(std::time(nullptr)));
        }
        // The remainder shows that plain now/time holds whole seconds. The last line asks for two
        // parts at once and must fail.
        const std::string out = console(tz, "now/zone\nzero? remainder now/time 0:00:01\nnow/year/month\n");
        const std::string expected = ">> == " + zone_text(units) + "\n>> == true\n>> ** Script Error: Too many refinements\n";
        // Only the beginning is compared, since the console prints more after the error's first
        // line.
        EXPECT_EQ(out.substr(0, expected.size()), expected) << tz;
    }
}

// Each input line ends in an `all` block, so one part out of range shows as something other than
// true at that line's place.
TEST(LocalTime, NowRefinementsPickParts) {
    const std::string out = console(
        NEPAL,
        "d: now all [d/zone = now/zone d/year >= 2000 d/day >= 1 d/day <= 31]\n"
        "w: now/weekday all [w >= 1 w <= 7]\n"
        "y: now/yearday all [y >= 1 y <= 366]\n"
        "d: now/date all [none? d/time d/zone = 0:00]\n"
        "t: now/time/precise all [t >= 0:00 t < 24:00]\n");
    const std::string expected = ">> == true\n>> == true\n>> == true\n>> == true\n>> == true\n";
    EXPECT_EQ(out.substr(0, expected.size()), expected);
}

}  // namespace
