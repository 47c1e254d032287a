/*
 * Checks the scanners for single values one at a time, without the tokenizer. They share one
 * shape: text and length go in, the value is written to the last argument, and the address behind
 * the consumed text comes back. The helper scan_all turns that into a yes or no for the whole
 * text, and raised catches the error number for input that throws. The tests loop over tables of
 * accepted and refused spellings, then read the value through its accessors, doing so only after
 * the scan is known to have succeeded.
 */
#include "runtime/scan_values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/errors.h"
#include "runtime/series.h"

namespace {

using Scanner = const uint8_t* (*)(const uint8_t*, uint32_t, Value&);

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
uint32_t length(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

// Runs a scanner over the whole text; false when it refuses the text or stops short.
bool scan_all(Scanner scanner, const char* text, Value& out) {
    // Clears what an earlier scan may have left, so a scanner that forgets to fill the value
    // cannot pass on old contents.
    out = Value{};
    const uint8_t* after = scanner(bytes(text), length(text), out);
    // One comparison covers both failures: a refusal returns null and an early stop returns an
    // address inside the text, and neither equals the end. For an empty text the end is the start,
    // which still differs from null.
    return after == bytes(text) + length(text);
}

std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

// Returns 0 when the text is accepted and also when it is refused without an error, so it can only
// tell whether something was raised.
int raised(Scanner scanner, const char* text) {
    Value out;
    try {
        scanner(bytes(text), length(text), out);
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    return 0;
}

// ---- numbers --------------------------------------------------------------------

TEST(ScanValues, Integers) {
    // A double holds any 32-bit integer exactly, so one field serves for integers and for
    // decimals. The type column shows where the change happens: 2147483647 stays an integer and
    // 2147483648 becomes a decimal, with the matching step one below -2147483648 on the other
    // side.
    struct Case {
        const char* name;
        const char* text;
        uint8_t type;  // T_END: refused
        double value;
    } cases[] = {
        {"zero taken at once", "0", T_INTEGER, 0},
        {"one taken at once", "1", T_INTEGER, 1},
        {"plain", "12345", T_INTEGER, 12345},
        {"separators skipped", "1'000'000", T_INTEGER, 1000000},
        {"plus sign", "+42", T_INTEGER, 42},
        {"minus sign", "-42", T_INTEGER, -42},
        {"leading zeros dropped", "-000017", T_INTEGER, -17},
        {"largest", "2147483647", T_INTEGER, 2147483647.0},
        {"smallest", "-2147483648", T_INTEGER, -2147483648.0},
        {"one past the largest is a decimal", "2147483648", T_DECIMAL, 2147483648.0},
        {"one past the smallest is a decimal", "-2147483649", T_DECIMAL, -2147483649.0},
        {"many digits are a decimal", "123456789012345678901234567890", T_DECIMAL, 1.2345678901234568e29},
        {"letters refused", "12abc", T_END, 0},
        {"sign alone refused", "-", T_END, 0},
        {"empty refused", "", T_END, 0},
        {"longer than 64 characters refused", "00000000000000000000000000000000000000000000000000000000000000001", T_END, 0},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_integer, c.text, v);
        if (c.type == T_END) {
            EXPECT_FALSE(ok) << c.name << ": \"" << c.text << "\" scanned as type " << int(v.type);
            // A refused text leaves nothing to read in v, so the checks on type and value are
            // skipped.
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": \"" << c.text << "\" refused";
        EXPECT_EQ(v.type, c.type) << c.name;
        // The accessor must match the type, because an integer and a decimal are stored
        // differently in the value.
        const double got = v.type == T_INTEGER ? as_integer(v) : as_decimal(v);
        EXPECT_DOUBLE_EQ(got, c.value) << c.name << ": \"" << c.text << "\"";
    }
}

TEST(ScanValues, Decimals) {
    // The two ends of the range are treated differently: 1e-400 is too small for a double and
    // becomes 0, while too large an exponent raises an error and has its own test. An E must be
    // followed by digits, but a mark needs digits on one side only, so .5 and 5. are both taken.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"point mark", "1.5", true, 1.5},
        {"comma mark", "1,5", true, 1.5},
        {"no integer part", ".5", true, 0.5},
        {"no fraction digits", "5.", true, 5.0},
        {"exponent", "1e5", true, 1e5},
        {"negative exponent", "-2.5E-3", true, -2.5e-3},
        {"separators", "1'000.25", true, 1000.25},
        {"underflow is zero", "1e-400", true, 0.0},
        {"exponent without digits", "1E", false, 0},
        {"no digits", ".", false, 0},
        {"two marks", "1.2.3", false, 0},
        {"trailing letter", "1.5x", false, 0},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_decimal, c.text, v);
        // Stops the whole test at the first row whose outcome is wrong; the rows after it are not
        // run.
        ASSERT_EQ(ok, c.ok) << c.name << ": \"" << c.text << "\"";
        if (ok) {
            EXPECT_EQ(v.type, T_DECIMAL) << c.name;
            EXPECT_DOUBLE_EQ(as_decimal(v), c.value) << c.name;
        }
    }
}

TEST(ScanValues, DecimalOverflowRaises401) {
    EXPECT_EQ(raised(scan_decimal, "1.5e400"), ERR_OVERFLOW);
    // The exponent has twenty digits, more than a 32-bit or 64-bit integer can hold. It must still
    // count as too large and not wrap round to some small exponent.
    EXPECT_EQ(raised(scan_decimal, "-1e99999999999999999999"), ERR_OVERFLOW);
}

TEST(ScanValues, DecimalsIgnoreTheLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the string returned by setlocale may be overwritten by the next call, and the
    // name is needed again to restore the locale.
    const std::string previous = saved ? saved : "C";
    // Both locales write a comma as the decimal mark, so a conversion that followed the locale
    // would stop at the point and read 1.25 as 1. Where neither is installed the check is left out
    // and the test passes.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        Value v;
        ASSERT_TRUE(scan_all(scan_decimal, "1.25", v));
        EXPECT_DOUBLE_EQ(as_decimal(v), 1.25);
    }
    // The locale belongs to the whole process, so later tests would otherwise run with the changed
    // one.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(ScanValues, Money) {
    // A currency is optional, but when present it has at most three letters and is stored in upper
    // case. The sign stands before the dollar. Decimals may use a point or a comma, and
    // apostrophes between digits are skipped: $1'000,25 is 1000.25.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        double amount;
        const char* currency;
    } cases[] = {
        {"dollar alone", "$1.50", true, 1.5, ""},
        {"currency letters", "USD$1.50", true, 1.5, "USD"},
        {"letters folded to upper case", "eur$2", true, 2, "EUR"},
        {"negative", "-$1", true, -1, ""},
        {"comma mark and separators", "$1'000,25", true, 1000.25, ""},
        {"four letters refused", "ABCD$1", false, 0, ""},
        {"no digits refused", "$", false, 0, ""},
        {"no dollar refused", "USD1", false, 0, ""},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_money, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": \"" << c.text << "\"";
        if (!ok) continue;
        EXPECT_EQ(v.type, T_MONEY) << c.name;
        EXPECT_DOUBLE_EQ(payload_double(v), c.amount) << c.name;
        // Three letters and the NUL that the string comparison below depends on.
        char currency[4];
        money_currency(v, currency);
        EXPECT_STREQ(currency, c.currency) << c.name;
    }
    EXPECT_EQ(raised(scan_money, "$1e400"), 0);  // no exponent in money: refused, not an overflow
}

// ---- times and dates ------------------------------------------------------------

TEST(ScanValues, Times) {
    // Two numbers mean hours and minutes, unless a fraction follows: 1:30.5 is one minute 30.5
    // seconds. The upper limit is that of a signed 32-bit count: 596522:74:07 is 2147479200 + 4440
    // + 7 = 2147483647. Negative times reach one second further. Hours have a limit of their own,
    // so 596523:0 is refused although its 2147482800 seconds would fit.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        int32_t seconds, nanoseconds;
    } cases[] = {
        {"hours and minutes", "10:30", true, 37800, 0},
        {"seconds and fraction", "10:30:15.25", true, 37815, 250000000},
        {"pm adds twelve hours", "1:30pm", true, 48600, 0},
        {"twelve am is midnight", "12:15AM", true, 900, 0},
        {"negative", "-1:30", true, -5400, 0},
        {"fraction without seconds: minutes and seconds", "1:30.5", true, 90, 500000000},
        {"minutes are not limited", "1:75", true, 8100, 0},
        {"comma fraction", "0:0:1,5", true, 1, 500000000},
        {"fraction digits past nine are cut", "0:0:0.1234567899", true, 0, 123456789},
        {"largest hours", "596522:0", true, 596522 * 3600, 0},
        {"too many hours", "596523:0", false, 0, 0},
        {"past 32 bits through minutes", "596522:9999", false, 0, 0},
        {"the largest time", "596522:74:07", true, INT32_MAX, 0},
        {"one second past it", "596522:74:08", false, 0, 0},
        {"a negative time reaches one second further", "-596522:74:08", true, INT32_MIN, 0},
        {"but no more", "-596522:74:09", false, 0, 0},
        {"pm with hours above twelve", "13:00pm", false, 0, 0},
        {"pm after a fraction without seconds", "1:30.5pm", false, 0, 0},
        {"no minutes", "10:", false, 0, 0},
        {"no hours", ":30", false, 0, 0},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_time, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": \"" << c.text << "\"";
        // For a refused text only the refusal is checked.
        if (!ok) continue;
        EXPECT_EQ(v.type, T_TIME) << c.name;
        EXPECT_EQ(time_seconds(v), c.seconds) << c.name;
        // Fractions are held as whole nanoseconds, so they can be compared exactly; .25 is
        // 250000000.
        EXPECT_EQ(time_nanoseconds(v), c.nanoseconds) << c.name;
    }
}

// The year in local time, since the window for two-digit years moves with the current date.
// tm_year counts from 1900.
int this_year() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

TEST(ScanValues, Dates) {
    // Two-digit years fall in [this year - 50, this year + 49].
    const int low = this_year() - 50;
    // Finds the one year ending in 99 inside the window. With a current year of 2030, low is 1980
    // and the result 1999; with 2050, low is 2000 and the result 2099. Since 99 is the largest
    // ending, the result cannot fall below low or pass low + 99.
    const uint32_t year99 = static_cast<uint32_t>(low - low % 100 + 99);
    // Zones are given in half hours: +1:00 is 2 and -5:30 is -11. The two spellings differ in
    // strictness: +0515 drops its odd minutes and gives 10, while +1:15 is refused. Day and month
    // are checked against the calendar, so 29 February passes for 2000 but not for 1900, a century
    // year that is not divisible by 400.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        uint32_t day, month, year;
        int32_t zone;
        uint32_t seconds;
    } cases[] = {
        {"day first with month name", "1-Jan-2000", true, 1, 1, 2000, 0, DATE_NO_TIME},
        {"year first", "2000-01-15", true, 15, 1, 2000, 0, DATE_NO_TIME},
        {"slashes", "1/2/2000", true, 1, 2, 2000, 0, DATE_NO_TIME},
        {"periods", "3.4.2001", true, 3, 4, 2001, 0, DATE_NO_TIME},
        {"month prefix in any case", "5-sEpT-1999", true, 5, 9, 1999, 0, DATE_NO_TIME},
        {"two-digit year in the window", "1-jan-99", true, 1, 1, year99, 0, DATE_NO_TIME},
        {"leap day of a leap year", "29-Feb-2000", true, 29, 2, 2000, 0, DATE_NO_TIME},
        {"time after a slash", "1-Jan-2000/10:30", true, 1, 1, 2000, 0, 37800},
        {"time and zone", "1-Jan-2000/10:30+1:00", true, 1, 1, 2000, 2, 37800},
        {"half-hour zone", "1-Jan-2000/10:30-5:30", true, 1, 1, 2000, -11, 37800},
        {"zone as hhmm", "1-Jan-2000/0:00+0530", true, 1, 1, 2000, 11, 0},
        {"zone minutes other than 30 dropped from hhmm", "1-Jan-2000/0:00+0515", true, 1, 1, 2000, 10, 0},
        {"separator at the end", "1-Jan-2000/", true, 1, 1, 2000, 0, DATE_NO_TIME},
        {"a year past 16383", "1-Jan-16384", true, 1, 1, 16384, 0, DATE_NO_TIME},
        {"largest year", "31-Dec-65535", true, 31, 12, 65535, 0, DATE_NO_TIME},
        {"largest year first", "65535-12-31", true, 31, 12, 65535, 0, DATE_NO_TIME},
        {"30 February", "30-Feb-2000", false, 0, 0, 0, 0, 0},
        {"29 February of a century", "29-Feb-1900", false, 0, 0, 0, 0, 0},
        {"day zero", "0-Jan-2000", false, 0, 0, 0, 0, 0},
        {"month 13", "1-13-2000", false, 0, 0, 0, 0, 0},
        {"two-letter month", "1-Ja-2000", false, 0, 0, 0, 0, 0},
        {"not a month prefix", "1-Janx-2000", false, 0, 0, 0, 0, 0},
        {"mixed separators", "1-Jan/2000", false, 0, 0, 0, 0, 0},
        {"year too large", "1-Jan-65536", false, 0, 0, 0, 0, 0},
        {"time of a day or more", "1-Jan-2000/24:00", false, 0, 0, 0, 0, 0},
        {"zone minutes not 0 or 30", "1-Jan-2000/1:00+1:15", false, 0, 0, 0, 0, 0},
        {"zone hhmm too large", "1-Jan-2000/1:00+1300", false, 0, 0, 0, 0, 0},
        {"zone beyond the packed field", "1-Jan-2000/1:00+40:00", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_date, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": \"" << c.text << "\"";
        if (!ok) continue;
        EXPECT_EQ(v.type, T_DATE) << c.name;
        // Day, month, year and zone share this one packed word; the time of day is read from the
        // value separately.
        const uint32_t p = date_packed(v);
        EXPECT_EQ(packed_day(p), c.day) << c.name;
        EXPECT_EQ(packed_month(p), c.month) << c.name;
        EXPECT_EQ(packed_year(p), c.year) << c.name;
        EXPECT_EQ(packed_zone(p), c.zone) << c.name;
        // DATE_NO_TIME keeps a date without a time apart from one at midnight, whose seconds are
        // 0.
        EXPECT_EQ(date_seconds(v), c.seconds) << c.name;
    }
}

// ---- text -----------------------------------------------------------------------

TEST(ScanValues, Characters) {
    // A caret starts an escape, which may be a name in parens, hex digits in parens, or a single
    // character. A caret with a letter gives the letter's place in the alphabet in either case: M
    // is the thirteenth, so the code is 13. An empty literal counts as the character 0, while two
    // plain characters are refused.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        uint32_t code;
    } cases[] = {
        {"plain", "#\"a\"", true, 'a'},
        {"empty is NUL", "#\"\"", true, 0},
        {"named tab", "#\"^(tab)\"", true, 9},
        {"short escape tab", "#\"^-\"", true, 9},
        {"hex tab", "#\"^(09)\"", true, 9},
        {"control letter", "#\"^M\"", true, 13},
        {"control letter lower case", "#\"^m\"", true, 13},
        {"caret at sign is NUL", "#\"^@\"", true, 0},
        {"escaped quote", "#\"^\"\"", true, '"'},
        {"longer than 10 characters", "#\"^(escape)\"", false, 0},
        {"two characters", "#\"ab\"", false, 0},
    };
    // The character's code is compared as a number, so NUL and control characters need no
    // printable form.
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_char, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, T_CHAR) << c.name;
        EXPECT_EQ(as_char(v), c.code) << c.name;
    }
}

TEST(ScanValues, Strings) {
    // Quotes and braces follow different rules. Braces nest and may run over lines, with CR LF and
    // CR turned into LF; in quotes a brace is ordinary text and a line break is refused. An
    // escaped brace is not counted for nesting, so {a^{b} closes at its only bare closing brace.
    // Hex 141 keeps its low byte 41, the letter A.
    struct Case {
        const char* name;
        const char* text;
        const char* decoded;  // null: refused
    } cases[] = {
        {"quoted", "\"abc\"", "abc"},
        {"braces nest", "{a{b}c}", "a{b}c"},
        {"braces are plain in quotes", "\"a{b\"", "a{b"},
        {"quotes are plain in braces", "{a\"b}", "a\"b"},
        {"braced line breaks become LF", "{a\r\nb\rc\nd}", "a\nb\nc\nd"},
        {"escapes", "\"^/^-^^^!^~\"", "\n\t^\x1E\x7F"},
        {"escaped braces do not nest", "{a^{b}", "a{b"},
        {"named characters", "\"^(line)^(TAB)^(page)^(esc)^(back)^(del)\"", "\n\t\f\x1B\b\x7F"},
        {"hex character keeps its low byte", "\"^(141)\"", "A"},
        {"unknown name stands for itself", "\"^(foo)\"", "(foo)"},
        {"name without a close paren", "\"^(tabx)\"", "(tabx)"},
        {"line break inside quotes", "\"a\nb\"", nullptr},
        {"unclosed", "\"abc", nullptr},
        {"unclosed braces", "{a{b}", nullptr},
        {"caret at the end", "\"a^", nullptr},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_string, c.text, v);
        // A null in the decoded column stands for a refusal, so the same field gives both the
        // expected outcome and the expected text.
        ASSERT_EQ(ok, c.decoded != nullptr) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, T_STRING) << c.name;
        EXPECT_EQ(text_of(v), c.decoded) << c.name;
        // The byte at tail lies outside the counted length. It must be 0 so that the data can also
        // be read as a C string.
        EXPECT_EQ(series_of(v)->data[series_of(v)->tail], 0) << c.name << ": not NUL-terminated";
    }
}

TEST(ScanValues, FilesEmailsUrls) {
    // Percent escapes are decoded in all three kinds: %20 is a blank, %41 is A and %7E is a tilde.
    // A file name refuses an escape for NUL and one with a single digit, and has its backslashes
    // turned into slashes. An email needs exactly one at sign.
    struct Case {
        const char* name;
        Scanner scanner;
        const char* text;
        uint8_t type;
        const char* decoded;  // null: refused
    } cases[] = {
        {"file path", scan_file, "%dir/file.txt", T_FILE, "dir/file.txt"},
        {"quoted file with a space", scan_file, "%\"a b\"", T_FILE, "a b"},
        {"file escapes decoded", scan_file, "%a%20b", T_FILE, "a b"},
        {"file backslash becomes slash", scan_file, "%a\\b", T_FILE, "a/b"},
        {"file with a colon refused", scan_file, "%a:b", T_FILE, nullptr},
        {"file with a paren refused", scan_file, "%a(b", T_FILE, nullptr},
        {"file escape of NUL refused", scan_file, "%a%00", T_FILE, nullptr},
        {"file escape with one digit refused", scan_file, "%a%2", T_FILE, nullptr},
        {"email", scan_email, "ann@example.com", T_EMAIL, "ann@example.com"},
        {"email escape", scan_email, "a%41@b", T_EMAIL, "aA@b"},
        {"email with two at signs", scan_email, "a@b@c", T_EMAIL, nullptr},
        {"email without at sign", scan_email, "ab", T_EMAIL, nullptr},
        {"url", scan_url, "x://h/a/b", T_URL, "x://h/a/b"},
        {"url escape", scan_url, "http://h/a%7Eb", T_URL, "http://h/a~b"},
    };
    for (const Case& c : cases) {
        Value v;
        // The scanner comes from the row, since the three functions have the same signature and
        // differ only in the type they produce.
        const bool ok = scan_all(c.scanner, c.text, v);
        ASSERT_EQ(ok, c.decoded != nullptr) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(text_of(v), c.decoded) << c.name;
    }
}

TEST(ScanValues, Binaries) {
    // Data are built with an explicit length, so the expected bytes do not depend on a terminator.
    // White space is skipped between digits. Bits must fill whole bytes: base 2 needs groups of
    // eight and hex needs pairs. Base 64 needs full groups of four characters, with padding
    // standing in for the missing ones: AQI= gives two bytes and AQ== one, but AQI and AQ= are
    // refused.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        std::string data;
    } cases[] = {
        {"hex with white space and either case", "#{0A 0b}", true, std::string("\x0A\x0B", 2)},
        {"hex across lines", "#{01\r\n02}", true, std::string("\x01\x02", 2)},
        {"base 16 named", "16#{}", true, ""},
        {"base 2", "2#{00000001}", true, std::string("\x01", 1)},
        {"base 2 two bytes", "2#{10000000 11111111}", true, std::string("\x80\xFF", 2)},
        {"base 64", "64#{AQID}", true, std::string("\x01\x02\x03", 3)},
        {"base 64 two bytes", "64#{AQI=}", true, std::string("\x01\x02", 2)},
        {"base 64 one byte", "64#{AQ==}", true, std::string("\x01", 1)},
        {"base 64 skips its white space", "64#{AQ ID\n'}", true, std::string("\x01\x02\x03", 3)},
        {"odd hex count", "#{ABC}", false, ""},
        {"bad hex digit", "#{0G}", false, ""},
        {"partial bit group", "2#{0101}", false, ""},
        {"base 64 leftover", "64#{AQI}", false, ""},
        {"base 64 one padding after two", "64#{AQ=}", false, ""},
        {"base 64 padding after one", "64#{A===}", false, ""},
        {"base 64 bad character", "64#{AQ*D}", false, ""},
        {"unknown base", "8#{00}", false, ""},
        {"no closing brace", "#{00", false, ""},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_binary, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, T_BINARY) << c.name;
        // Compares length and contents together, so an extra byte at the end would be noticed.
        EXPECT_EQ(text_of(v), c.data) << c.name;
    }
}

TEST(ScanValues, DecodeBinaryBaseWithoutStop) {
    Value v;
    const char* text = "AQID";
    // With a stop of 0 no closing brace is looked for: the digits fill the whole length, and the
    // address behind the fourth one comes back.
    EXPECT_EQ(decode_binary_base(bytes(text), 4, v, 64, 0), bytes(text) + 4);
    EXPECT_EQ(text_of(v), "\x01\x02\x03");
}

// ---- pairs and tuples -------------------------------------------------------------

TEST(ScanValues, Pairs) {
    // Both parts are signed 32-bit integers. A part that does not fit makes the pair fail, unlike
    // a lone integer, which turns into a decimal. The last row shows that text left over after the
    // second part is not accepted either.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        int32_t x, y;
    } cases[] = {
        {"plain", "10x20", true, 10, 20},
        {"negative parts", "-1x-2", true, -1, -2},
        {"upper-case x", "3X4", true, 3, 4},
        {"largest parts", "2147483647x-2147483648", true, 2147483647, INT32_MIN},
        {"part past 32 bits", "2147483648x1", false, 0, 0},
        {"no second part", "10x", false, 0, 0},
        {"trailing text", "1x2y", false, 0, 0},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_pair, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, T_PAIR) << c.name;
        // The parts are compared separately, which also shows that they are stored in source
        // order.
        EXPECT_EQ(pair_x(v), c.x) << c.name;
        EXPECT_EQ(pair_y(v), c.y) << c.name;
    }
}

TEST(ScanValues, Tuples) {
    // A part fits one byte and a tuple has at most ten of them. The expected parts are strings
    // with a given length, because 255.0.0 contains zero bytes that would otherwise cut the
    // literal short.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        std::string parts;
    } cases[] = {
        {"three parts", "1.2.3", true, std::string("\x01\x02\x03", 3)},
        {"ten parts", "1.2.3.4.5.6.7.8.9.10", true, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10)},
        {"largest part", "255.0.0", true, std::string("\xFF\x00\x00", 3)},
        {"eleven parts", "1.2.3.4.5.6.7.8.9.10.11", false, ""},
        {"part above 255", "1.256.3", false, ""},
        {"empty part", "1..3", false, ""},
    };
    for (const Case& c : cases) {
        Value v;
        const bool ok = scan_all(scan_tuple, c.text, v);
        ASSERT_EQ(ok, c.ok) << c.name << ": " << c.text;
        if (!ok) continue;
        EXPECT_EQ(v.type, T_TUPLE) << c.name;
        // The length is settled first, since the comparison and the loop below both take their
        // bounds from it.
        ASSERT_EQ(tuple_length(v), c.parts.size()) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tuple_parts(v)), tuple_length(v)), c.parts) << c.name;
        // The room is fixed while the length varies, so the unused bytes behind the parts must be
        // zero and not leftovers.
        for (uint32_t i = tuple_length(v); i < TUPLE_ROOM; ++i)
            EXPECT_EQ(tuple_parts(v)[i], 0) << c.name << ": byte past the length";
    }
}

TEST(ScanValues, TextValues) {
    Value v;
    // The type is passed in by the caller and not worked out from the text: the same three bytes
    // become an issue only because T_ISSUE is given. The length is explicit as well.
    make_text_value(bytes("abc"), 3, v, T_ISSUE);
    EXPECT_EQ(v.type, T_ISSUE);
    EXPECT_EQ(text_of(v), "abc");
}

}  // namespace
