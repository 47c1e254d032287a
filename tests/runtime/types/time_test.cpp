/*
 * Checks time arithmetic at two levels. The first tests call normalize_time, time_mul_div and
 * time_scale directly and compare pairs of seconds and nanoseconds, with a raised script error
 * turned into its number so that results and failures fit one table. The later tests send whole
 * values through the action codes, covering arithmetic, comparison, parts, conversion and random.
 * Two rules run through the tables: the seconds and nanoseconds of a time carry one sign, and
 * seconds that do not fit 32 bits raise error 401.
 */
#include "runtime/types/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "runtime/random.h"
#include "runtime/symbols.h"
#include "runtime/types/action_cases.h"
#include "support/words.h"

namespace {

using namespace cases;
using test_support::word;

constexpr int32_t NS = 1000000000;

std::string clock_text(Clock c) { return std::to_string(c.seconds) + "s " + std::to_string(c.nanoseconds) + "ns"; }

// A clock, or the error it raised.
struct ClockOutcome {
    Clock clock;
    int error;
};

// Runs the call inside a try block so that a ScriptError becomes a table value. Without it, one
// raising row would end the test while its table is still being built.
template <typename F>
ClockOutcome clock_of(F f) {
    try {
        return ClockOutcome{f(), 0};
    } catch (const ScriptError& e) {
        return ClockOutcome{Clock{0, 0}, error_code(e.error)};
    }
}

std::string describe_clock(const ClockOutcome& o) { return o.error ? "error " + std::to_string(o.error) : clock_text(o.clock); }

// When either side failed, the error numbers alone decide: a result against error 401 compares 0
// with 401 and is unequal.
bool same_clock(const ClockOutcome& a, const ClockOutcome& b) {
    if (a.error || b.error) return a.error == b.error;
    return a.clock.seconds == b.clock.seconds && a.clock.nanoseconds == b.clock.nanoseconds;
}

ClockOutcome ok(int32_t s, int32_t n) { return ClockOutcome{Clock{s, n}, 0}; }
ClockOutcome err(int code) { return ClockOutcome{Clock{0, 0}, code}; }

// One second moves between the two fields when their signs differ: 5 s and -300000000 ns become 4
// s and 700000000 ns, while -1 s and 500000000 ns become 0 s and -500000000 ns. With zero seconds,
// the sign lives in the nanoseconds alone.
TEST(Time, NormalizeGivesOneSign) {
    struct Row {
        const char* name;
        // 64-bit inputs let a row start outside the 32-bit range. The limit applies to the carried
        // result: INT32_MAX + 1 seconds with -1 ns is accepted, because the borrow brings the
        // seconds back to INT32_MAX.
        int64_t seconds, nanoseconds;
        ClockOutcome expected;
    } rows[] = {
        {"already normal", 5, 7, ok(5, 7)},
        {"nanoseconds carry into seconds", 1, 2500000000, ok(3, 500000000)},
        {"negative nanoseconds carry", -1, -1500000000, ok(-2, -500000000)},
        {"positive seconds borrow from negative nanoseconds", 5, -300000000, ok(4, 700000000)},
        {"negative seconds take positive nanoseconds", -1, 500000000, ok(0, -500000000)},
        {"zero seconds keep the sign in the nanoseconds", 0, -500000000, ok(0, -500000000)},
        {"exactly a second of nanoseconds", 0, NS, ok(1, 0)},
        {"the largest time", INT32_MAX, NS - 1, ok(INT32_MAX, NS - 1)},
        {"one past the largest seconds", int64_t{INT32_MAX} + 1, 0, err(401)},
        {"nanoseconds carried past the largest seconds", INT32_MAX, NS, err(401)},
        {"the smallest seconds", INT32_MIN, -(NS - 1), ok(INT32_MIN, -(NS - 1))},
        {"one below the smallest seconds", int64_t{INT32_MIN} - 1, 0, err(401)},
        {"a borrow brings the seconds back into range", int64_t{INT32_MAX} + 1, -1, ok(INT32_MAX, NS - 1)},
    };
    for (const Row& r : rows) {
        const ClockOutcome got = clock_of([&] { return normalize_time(r.seconds, r.nanoseconds); });
        EXPECT_TRUE(same_clock(got, r.expected))
            << r.name << ": expected " << describe_clock(r.expected) << ", got " << describe_clock(got);
    }
}

// With a day counter the clock is rounded down into 0 to 86399 seconds, whatever the sign. For
// -86400 s and -1 ns that takes two days back and leaves 86399 s and 999999999 ns; one day back
// would still leave -1 ns.
TEST(Time, NormalizeCarriesWholeDays) {
    struct Row {
        const char* name;
        int64_t seconds, nanoseconds;
        int32_t seconds_after, nanoseconds_after;
        int64_t days_added;
    } rows[] = {
        {"within the day", 3600, 5, 3600, 5, 0},
        {"one day and an hour", 90000, 0, 3600, 0, 1},
        {"exactly midnight of the next day", 86400, 0, 0, 0, 1},
        {"one second before midnight", -1, 0, 86399, 0, -1},
        {"half a second before midnight", 0, -500000000, 86399, 500000000, -1},
        {"a negative day and a nanosecond", -86400, -1, 86399, NS - 1, -2},
        {"nanoseconds beyond a day", 86399, 1500000000, 0, 500000000, 1},
        {"mixed signs", 86400, -1, 86399, NS - 1, 0},
        {"many days back", -86400LL * 1000 - 60, 0, 86340, 0, -1001},
    };
    for (const Row& r : rows) {
        // Starting at 10 rather than 0 shows that normalize_time adds to the caller's count
        // instead of overwriting it.
        int64_t days = 10;
        const Clock c = normalize_time(r.seconds, r.nanoseconds, days);
        EXPECT_TRUE(c.seconds == r.seconds_after && c.nanoseconds == r.nanoseconds_after && days == 10 + r.days_added)
            << r.name << ": expected " << r.seconds_after << "s " << r.nanoseconds_after << "ns and " << r.days_added
            << " days, got " << clock_text(c) << " and " << days - 10 << " days";
    }
}

// time_mul_div takes a dividend and a divisor, each as seconds and nanoseconds, and a flag that
// asks for the remainder. A plain number goes in the nanosecond slot: 3600 s is 3600000000000 ns,
// and divided by 4 that is 900 s. Dividing by 1200 s gives the count 3, which also comes back in
// the nanoseconds.
TEST(Time, ExactMultiplyAndDivide) {
    struct Row {
        const char* name;
        ClockOutcome got, expected;
    } rows[] = {
        {"an hour in quarters", clock_of([] { return time_mul_div(3600, 0, 0, 4, false); }), ok(900, 0)},
        {"quotient of two times is a count", clock_of([] { return time_mul_div(3600, 0, 1200, 0, false); }),
         ok(0, 3)},
        {"a remainder of two times", clock_of([] { return time_mul_div(3600, 0, 1500, 0, true); }), ok(600, 0)},
        {"one negative operand makes the remainder negative",
         clock_of([] { return time_mul_div(-3600, 0, 1500, 0, true); }), ok(-600, 0)},
        {"two negative operands give a positive quotient",
         clock_of([] { return time_mul_div(-3600, 0, 0, -4, false); }), ok(900, 0)},
        {"nanoseconds take part exactly", clock_of([] { return time_mul_div(1, 1, 0, 3, false); }),
         ok(0, 333333333)},
        {"a zero divisor", clock_of([] { return time_mul_div(1, 0, 0, 0, false); }), err(400)},
        {"a zero divisor time", clock_of([] { return time_mul_div(1, 0, 0, 0, true); }), err(400)},
        {"the smallest time by minus one nanosecond overflows",
         clock_of([] { return time_mul_div(INT32_MIN, 0, 0, -1, false); }), err(401)},
        {"scale by three", clock_of([] { return time_scale(3600, 0, 3); }), ok(10800, 0)},
        {"scale keeps nanoseconds exact", clock_of([] { return time_scale(0, 333333333, 3); }), ok(0, 999999999)},
        {"scale by a negative factor", clock_of([] { return time_scale(1, 500000000, -2); }), ok(-3, 0)},
        {"scale past 32-bit seconds", clock_of([] { return time_scale(INT32_MAX, 0, 2); }), err(401)},
        {"scale past 64 bits", clock_of([] { return time_scale(INT32_MAX, 0, INT32_MAX); }), err(401)},
        {"scale the smallest seconds by one", clock_of([] { return time_scale(INT32_MIN, 0, 1); }), ok(INT32_MIN, 0)},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(same_clock(r.got, r.expected))
            << r.name << ": expected " << describe_clock(r.expected) << ", got " << describe_clock(r.got);
}

// A count of two times must fit 32 bits: 2 s over 1 ns is 2000000000 and fits, while 3 s over 1 ns
// does not and raises 401. A remainder by an integer works in nanoseconds, so 1000000000 modulo 7
// is 6.
TEST(Time, Arithmetic) {
    // The smallest time has no positive partner in 32-bit seconds, so both negate and absolute
    // must raise 401 for it. A zero divisor, integer or decimal, gives 400, and an operand type
    // that the action does not serve gives 312.
    run_cases({
        {"1:30 + 0:45", A_ADD, {Time(5400), Time(2700)}, gives(Time(8100))},
        {"mixed signs come out of one sign", A_ADD, {Time(-1), Time(0, 500000000)}, gives(Time(0, -500000000))},
        {"subtract an integer of seconds", A_SUBTRACT, {Time(3600), I(90)}, gives(Time(3510))},
        {"add a decimal with a fraction", A_ADD, {Time(3600), D(1.25)}, gives(Time(3601, 250000000))},
        {"subtract a decimal", A_SUBTRACT, {Time(1), D(1.5)}, gives(Time(0, -500000000))},
        {"a decimal past 32-bit seconds", A_ADD, {Time(0), D(3e9)}, fails(401)},
        {"a NaN decimal", A_ADD, {Time(0), D(std::nan(""))}, fails(401)},
        {"multiply by an integer", A_MULTIPLY, {Time(3600), I(3)}, gives(Time(10800))},
        {"multiply by a decimal", A_MULTIPLY, {Time(3600), D(1.5)}, gives(Time(5400))},
        {"divide by an integer", A_DIVIDE, {Time(3600), I(4)}, gives(Time(900))},
        {"divide by zero", A_DIVIDE, {Time(3600), I(0)}, fails(400)},
        {"divide by zero decimal", A_DIVIDE, {Time(3600), D(0.0)}, fails(400)},
        {"remainder by zero decimal", A_REMAINDER, {Time(3600), D(0.0)}, fails(400)},
        {"divide two times", A_DIVIDE, {Time(3600), Time(1200)}, gives(I(3))},
        {"a count past 32 bits", A_DIVIDE, {Time(3), Time(0, 1)}, fails(401)},
        {"a count beyond a billion", A_DIVIDE, {Time(2), Time(0, 1)}, gives(I(2000000000))},
        {"remainder of two times", A_REMAINDER, {Time(3600), Time(1500)}, gives(Time(600))},
        {"remainder by an integer counts nanoseconds", A_REMAINDER, {Time(1), I(7)}, gives(Time(0, 6))},
        {"add past the largest time", A_ADD, {Time(INT32_MAX), I(1)}, fails(401)},
        {"subtract below the smallest time", A_SUBTRACT, {Time(INT32_MIN), Time(1)}, fails(401)},
        {"multiply two times", A_MULTIPLY, {Time(1), Time(1)}, fails(312)},
        {"power", A_POWER, {Time(1), Time(1)}, fails(312)},
        {"and of two times", A_AND, {Time(1), Time(1)}, fails(312)},
        {"add a string", A_ADD, {Time(1), Str("x")}, fails(312)},
        {"subtract a date", A_SUBTRACT, {Time(1), Date(1, 1, 2000)}, fails(312)},
        {"negate", A_NEGATE, {Time(5400, 5)}, gives(Time(-5400, -5))},
        {"negate the smallest time", A_NEGATE, {Time(INT32_MIN)}, fails(401)},
        {"absolute", A_ABSOLUTE, {Time(-5400, -5)}, gives(Time(5400, 5))},
        {"absolute of the smallest time", A_ABSOLUTE, {Time(INT32_MIN)}, fails(401)},
        {"complement is not served", A_COMPLEMENT, {Time(1)}, fails(312)},
    });
}

// Equality with an integer answers false without an error, but ordering against one raises 312. A
// time with a fraction is neither odd nor even, so one test is not the negation of the other.
TEST(Time, ComparisonsAndTests) {
    run_cases({
        {"equal times", A_EQUAL, {Time(3600), Time(3600)}, gives(L(true))},
        {"nanoseconds decide", A_LESSER, {Time(1, 1), Time(1, 2)}, gives(L(true))},
        {"negative before zero", A_LESSER, {Time(0, -1), Time(0)}, gives(L(true))},
        {"the largest time still compares", A_GREATER, {Time(INT32_MAX), Time(0)}, gives(L(true))},
        {"strict equality of two times", A_STRICT_EQUAL, {Time(1), Time(1)}, gives(L(true))},
        {"a time is not an integer", A_EQUAL, {Time(3600), I(3600)}, gives(L(false))},
        {"not-equal to an integer", A_STRICT_NOT_EQUAL, {Time(3600), I(3600)}, gives(L(true))},
        {"ordering against an integer", A_GREATER, {Time(3600), I(1)}, fails(312)},
        {"minimum", A_MINIMUM, {Time(3600), Time(1800)}, gives(Time(1800))},
        {"maximum keeps the first when equal", A_MAXIMUM, {Time(3600), Time(3600)}, gives(Time(3600))},
        {"odd whole seconds", A_ODD, {Time(3)}, gives(L(true))},
        {"a fraction is neither odd", A_ODD, {Time(3, 5)}, gives(L(false))},
        {"nor even", A_EVEN, {Time(2, 5)}, gives(L(false))},
        {"negative nanoseconds", A_NEGATIVE, {Time(0, -5)}, gives(L(true))},
        {"positive nanoseconds", A_POSITIVE, {Time(0, 5)}, gives(L(true))},
        {"zero", A_ZERO, {Time(0)}, gives(L(true))},
        {"not zero with nanoseconds", A_ZERO, {Time(0, 1)}, gives(L(false))},
    });
}

// A path takes the unset value as its third argument to read, and another value to store. Word
// lookup ignores case, as the read by "Minute" shows, and a decimal index, which pick truncates,
// raises 311 in a path.
TEST(Time, Parts) {
    boot_word_symbols[BW_HOUR] = intern_symbol("hour");
    boot_word_symbols[BW_MINUTE] = intern_symbol("minute");
    boot_word_symbols[BW_SECOND] = intern_symbol("second");
    // This is 25:10:05, or 90605 seconds. A store rebuilds the sum without limiting the parts:
    // minute 70 gives 90000 + 4200 + 5 = 94205, and hour 1 gives 3600 + 600 + 5 = 4205. Hour
    // 600000 would be 2160000000 seconds, past 32 bits.
    const Value t = Time(25 * 3600 + 10 * 60 + 5);
    run_cases({
        {"hour", A_FIRST, {t}, gives(I(25))},
        {"minute", A_SECOND, {t}, gives(I(10))},
        {"second is a decimal", A_THIRD, {Time(5, 500000000)}, gives(D(5.5))},
        {"negative parts truncate toward zero", A_FIRST, {Time(-5415)}, gives(I(-1))},
        {"pick by logic false", A_PICK, {t, L(false)}, gives(I(10))},
        {"pick by a truncated decimal", A_PICK, {t, D(3.9)}, gives(D(5.0))},
        {"pick outside", A_PICK, {t, I(4)}, gives(N())},
        {"pick by a huge decimal", A_PICK, {t, D(1e300)}, gives(N())},
        {"pick by a string", A_PICK, {t, Str("1")}, fails(305)},
        {"path by word", A_PATH, {t, word("Minute"), U()}, gives(I(10))},
        {"path by number", A_PATH, {t, I(1), U()}, gives(I(25))},
        {"path by another word", A_PATH, {t, word("day"), U()}, fails(311)},
        {"path by a decimal", A_PATH, {t, D(1.0), U()}, fails(311)},
        {"set the second to a decimal", A_PATH, {t, word("second"), D(7.5)}, gives(Time(90607, 500000000))},
        {"set the minute", A_PATH, {t, word("minute"), I(70)}, gives(Time(94205))},
        {"set the hour", A_POKE, {t, I(1), I(1)}, gives(Time(4205))},
        {"set the second to an integer clears the fraction", A_POKE, {Time(5, 5), I(3), I(9)}, gives(Time(9))},
        {"set the hour to a decimal", A_POKE, {t, I(1), D(1.5)}, fails(305)},
        {"set outside", A_POKE, {t, I(0), I(1)}, fails(314)},
        {"set an hour past 32-bit seconds", A_POKE, {t, I(1), I(600000)}, fails(401)},
        {"set a second past 32-bit seconds", A_POKE, {Time(INT32_MAX - 7), I(3), D(1e20)}, fails(401)},
    });
}

// Text that cannot be read in full as a time gives none, while a bad block or source type raises
// 305. In a block, a decimal is taken for the seconds but refused for the hours.
TEST(Time, Conversions) {
    // Hours and minutes add up in seconds, so [1 30] is 3600 + 1800 = 5400. A block that is well
    // formed but too large, such as INT32_MAX hours, raises 401 rather than 305.
    run_cases({
        {"from none", A_TO, {T(T_TIME), N()}, gives(Time(0))},
        {"from a time", A_MAKE, {T(T_TIME), Time(5, 5)}, gives(Time(5, 5))},
        {"from an integer", A_TO, {T(T_TIME), I(90)}, gives(Time(90))},
        {"from a decimal", A_TO, {T(T_TIME), D(-0.5)}, gives(Time(0, -500000000))},
        {"from a huge decimal", A_TO, {T(T_TIME), D(1e12)}, fails(401)},
        {"from text", A_TO, {T(T_TIME), Str("1:30")}, gives(Time(5400))},
        {"from text that is no time", A_TO, {T(T_TIME), Str("abc")}, gives(N())},
        {"from text with more after the time", A_TO, {T(T_TIME), Str("1:30 x")}, gives(N())},
        {"from [hours minutes]", A_TO, {T(T_TIME), Block({I(1), I(30)})}, gives(Time(5400))},
        {"from [h m s] with a decimal", A_TO, {T(T_TIME), Block({I(0), I(0), D(1.5)})},
         gives(Time(1, 500000000))},
        {"decimal hours", A_TO, {T(T_TIME), Block({D(1.5)})}, fails(305)},
        {"an empty block", A_TO, {T(T_TIME), Block({})}, fails(305)},
        {"four values", A_TO, {T(T_TIME), Block({I(1), I(1), I(1), I(1)})}, fails(305)},
        {"hours past 32-bit seconds", A_TO, {T(T_TIME), Block({I(INT32_MAX)})}, fails(401)},
        {"from a date", A_TO, {T(T_TIME), Date(1, 1, 2000)}, fails(305)},
        {"by a prototype", A_MAKE, {Time(7), I(3)}, gives(Time(3))},
    });
}

// A limit of -3 s must give -3, -2 or -1 seconds, so the result keeps the sign of the limit and
// its seconds are not zero.
TEST(Time, RandomStaysWithinTheLimitTowardItsSign) {
    // A fixed seed makes the 200 rounds repeat from run to run; the earlier seed is kept and put
    // back at the end.
    const uint32_t saved = set_random_seed(12345);
    for (int i = 0; i < 200; i++) {
        Value args[4] = {Time(-3), N(), N(), N()};
        const Value got = *time_type_dispatch(args, A_RANDOM);
        EXPECT_TRUE(time_seconds(got) >= -3 && time_seconds(got) <= -1) << "got " << describe(got);
        // The magnitude of INT32_MIN is 2147483648, which a 32-bit int cannot hold, so code that
        // simply negated the limit would overflow here.
        Value args2[4] = {Time(INT32_MIN), N(), N(), N()};
        const Value big = *time_type_dispatch(args2, A_RANDOM);
        EXPECT_LT(time_seconds(big), 0) << "got " << describe(big);
    }
    // With the second argument true, random seeds the generator from the 77 seconds and returns
    // unset. The state is then exactly 77, which shows that no number was drawn after seeding.
    Value seed[4] = {Time(77), L(true), N(), N()};
    EXPECT_EQ(time_type_dispatch(seed, A_RANDOM)->type, T_UNSET);
    EXPECT_EQ(random_state, 77u);
    // A zero limit leaves no value to draw, so it is an error and not a zero result.
    Value zero[4] = {Time(0), N(), N(), N()};
    EXPECT_EQ(run_action(A_RANDOM, {zero[0]}).error, 312);
    set_random_seed(saved);
}

}  // namespace
