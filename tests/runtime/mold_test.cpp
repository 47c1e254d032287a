/*
 * Checks the text that values turn into: the notation written by mold, the plain text of form, and
 * finally that scanning molded text gives back the same value. Builders at the top make cells and
 * series directly, and expect_cases runs tables of them through molded and formed. Tests in the
 * Mold fixture run with the collector off, as their values have no root; the MoldCollector test
 * goes without the fixture so that collections happen during a mold. The binary base, the ballast,
 * the indentation and the stack of open values are shared by the whole process, so tests put back
 * what they set and check that errors leave the rest clear.
 */
#include "runtime/mold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"
#include "support/output_capture.h"

namespace {

// ---- building values -------------------------------------------------------------

Value integer(int32_t n) {
    Value v;
    set_integer(v, n);
    return v;
}

Value decimal(double d) {
    Value v;
    set_decimal(v, d);
    return v;
}

// Without a currency the text starts at the dollar sign; with one the code stands before it, as in
// USD$10.00.
Value money(double d, const char* currency = nullptr) {
    Value v;
    set_money(v, d, currency_code(currency));
    return v;
}

// Seconds and nanoseconds carry the same sign. With zero seconds the sign can come from the
// nanoseconds alone: 0 and -500000000 mold as -0:00:00.5.
Value time_of(int32_t seconds, int32_t nanoseconds = 0) {
    Value v;
    set_time(v, seconds, nanoseconds);
    return v;
}

// The zone counts half hours, so 11 is +5:30 and -16 is -8:00. Zero seconds is midnight and is
// written out; a date without a time needs DATE_NO_TIME.
Value date_of(uint32_t day, uint32_t month, uint32_t year, uint32_t seconds = DATE_NO_TIME, int32_t zone = 0,
              int32_t nanoseconds = 0) {
    Value v;
    set_date(v, pack_date(day, month, year, zone), seconds, nanoseconds);
    return v;
}

Value character(uint32_t c) {
    Value v;
    set_char(v, c);
    return v;
}

Value tuple(std::initializer_list<uint8_t> parts) {
    Value v;
    const std::vector<uint8_t> p(parts);
    set_tuple(v, p.data(), static_cast<uint8_t>(p.size()));
    return v;
}

// The index is not compared with the length, so tests can build a value that stands past its tail.
// The length comes from the std::string, which lets zero bytes through.
Value text(const std::string& s, uint8_t type = T_STRING, uint32_t index = 0) {
    Value v;
    set_series(v, type, series_id(make_bytes(s.data(), static_cast<uint32_t>(s.size()))), index);
    return v;
}

Value block(std::initializer_list<Value> values, uint8_t type = T_BLOCK, uint32_t index = 0) {
    const std::vector<Value> cells(values);
    Value v;
    set_series(v, type, series_id(make_block(cells.data(), static_cast<uint32_t>(cells.size()))), index);
    return v;
}

// The cell comes by value, so the caller's own is not marked. The mark asks for a line break
// before this value.
Value on_new_line(Value v) {
    v.marks |= MARK_NEW_LINE;
    return v;
}

Value none() {
    Value v;
    set_none(v);
    return v;
}

Value datatype(uint8_t t) {
    Value v;
    set_datatype(v, t);
    return v;
}

Value word(const char* name, uint8_t type = T_WORD) {
    Value v;
    make_word_cell(v, intern_symbol(name));
    // The word cell is made first and its type replaced afterwards, which gives set-words,
    // lit-words and refinements of the same symbol.
    v.type = type;
    return v;
}

// An object of the given fields after `self`; the frame is not freed, as the
// collector is off while the tests build values.
Value object(std::initializer_list<std::pair<const char*, Value>> fields, uint8_t type = T_OBJECT) {
    // One slot more than the fields: slot 0 is for self, so the first field is in slot 1.
    const auto n = static_cast<uint32_t>(fields.size() + 1);
    const FrameId f = make_frame(0, n, false);
    const uint32_t self = intern_symbol("self");
    set_frame_entry(*block_at(frame_words(f), 0), T_WORD, self, 0, canonical_symbol(self));
    uint32_t i = 1;
    for (const auto& [name, value] : fields) {
        const uint32_t sym = intern_symbol(name);
        // The slot number goes up in the next line and not here, so that a word and its value get
        // the same slot in the two parallel blocks.
        set_frame_entry(*block_at(frame_words(f), i), T_WORD, sym, 0, canonical_symbol(sym));
        *block_at(frame_values(f), i++) = value;
    }
    Value v;
    set_cell(v, type, f);
    // The self slot refers back to the object. The expected texts below have no self field: mold
    // and form leave it out.
    set_object(*block_at(frame_values(f), 0), f);
    return v;
}

// ---- reading the text -------------------------------------------------------------

std::string as_text(const Series* s) { return std::string(reinterpret_cast<const char*>(s->data), s->tail); }

// The text is copied into a std::string by its length, so zero bytes count and later changes to
// the series do not show.
std::string molded(const Value& v, const MoldOptions* o = nullptr) { return as_text(mold_value(v, nullptr, o)); }
std::string formed(const Value& v) { return as_text(form_value(v)); }

// Gives the code of a raised script error, or 0 when the call returns normally. Exceptions of
// other types pass through and fail the test.
template <class F>
int raised(F fn) {
    try {
        fn();
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    return 0;
}

MoldOptions all_options() {
    // The braces set the other options to zero, which means the default for each of them. The
    // construct option alone turns on the #[...] forms.
    MoldOptions o{};
    o.construct = '#';
    return o;
}

// Values built here are only on the C++ stack: the collector stays off.
class Mold : public testing::Test {
    // The framework makes a new fixture for each test, so the hold is taken before the test body
    // starts and given up after it.
    GcHold hold;
};

// The expected texts are bare pointers. Rows may point into temporary strings, because those live
// until the whole expect_cases call is over. A text with a zero byte cannot be given here, as the
// comparison would stop at it.
struct Case {
    const char* name;
    Value value;
    const char* mold;
    const char* form;  // null: the same as the mold
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(molded(c.value), c.mold) << c.name << ": mold";
        EXPECT_EQ(formed(c.value), c.form ? c.form : c.mold) << c.name << ": form";
    }
}

// ---- scalars ------------------------------------------------------------------------

TEST_F(Mold, Scalars) {
    Value unset;
    set_unset(unset);
    // This cell has a type but no function behind it, which is enough because just the name of the
    // datatype is written.
    Value native;
    set_cell(native, T_NATIVE);
    Value event;
    set_cell(event, T_EVENT, 5, 7, 9);
    expect_cases({
        {"none", none(), "none", nullptr},
        {"unset forms with question marks", unset, "unset", "?unset?"},
        {"true", [] { Value v; set_logic(v, true); return v; }(), "true", nullptr},
        {"false", [] { Value v; set_logic(v, false); return v; }(), "false", nullptr},
        {"zero", integer(0), "0", nullptr},
        {"negative integer", integer(-42), "-42", nullptr},
        {"smallest integer", integer(std::numeric_limits<int32_t>::min()), "-2147483648", nullptr},
        {"pair", [] { Value v; set_pair(v, 10, -20); return v; }(), "10x-20", nullptr},
        {"tuple of three", tuple({1, 2, 3}), "1.2.3", nullptr},
        {"tuple of two is filled to three", tuple({1, 2}), "1.2.0", nullptr},
        {"empty tuple", tuple({}), "0.0.0", nullptr},
        {"tuple of four", tuple({255, 0, 10, 4}), "255.0.10.4", nullptr},
        {"datatype", datatype(T_INTEGER), "integer!", "integer"},
        {"pseudo-type", datatype(T_ANY_STRING), "any-string!", "any-string"},
        {"native has its name only", native, "native", "?native?"},
        {"event molds as nothing", event, "", nullptr},
    });
}

// Up to fifteen significant digits are written. Without an exponent the range goes from 0.0001 to
// below 1E+15: 100000000000000.0 has fifteen digits before the point, and ten times that takes an
// exponent. In 123456789012345678 the sixteenth digit is a 6, so the fifteenth goes up from 5 to
// 6.
TEST_F(Mold, Decimals) {
    expect_cases({
        {"whole number keeps its point", decimal(1.0), "1.0", nullptr},
        {"large exponent", decimal(1e20), "1E+20", nullptr},
        {"small exponent", decimal(1.5e-7), "1.5E-7", nullptr},
        {"negative zero", decimal(-0.0), "0.0", nullptr},
        {"not a number", decimal(std::nan("")), "0.0", nullptr},
        {"a tenth", decimal(0.1), "0.1", nullptr},
        {"fifteen digits stay whole", decimal(100000000000000.0), "100000000000000.0", nullptr},
        {"sixteen digits take an exponent", decimal(1e15), "1E+15", nullptr},
        {"fifteen significant digits", decimal(1.0 / 3), "0.333333333333333", nullptr},
        {"rounded to fifteen digits", decimal(123456789012345678.0), "1.23456789012346E+17", nullptr},
        {"negative fraction", decimal(-2.5), "-2.5", nullptr},
        {"ten thousandth stays plain", decimal(0.0001), "0.0001", nullptr},
        {"hundred thousandth takes an exponent", decimal(0.00001), "1E-5", nullptr},
    });
}

TEST_F(Mold, NegativeZeroIsNotChangedByMold) {
    const Value v = decimal(-0.0);
    EXPECT_EQ(molded(v), "0.0");
    // Zero and negative zero compare equal, so the sign bit is what shows that mold dropped the
    // sign in the text and not in the cell.
    EXPECT_TRUE(std::signbit(as_decimal(v)));
}

// The digits option counts digits without the decimal mark but with a leading zero. So 1.5 with 3
// becomes 1.50, and 0.5 with 17 has one digit before the mark and sixteen after it. An exponent is
// not counted and stays, and a text without a mark is neither cut nor filled. A count of zero
// leaves the text as it is.
TEST_F(Mold, DecimalOptions) {
    struct Row {
        const char* name;
        double d;
        char mark;
        uint8_t digits;
        const char* want;
    } rows[] = {
        {"comma mark", 1.5, ',', 0, "1,5"},
        {"comma mark on a whole number", 1.0, ',', 0, "1,0"},
        {"padded to three characters", 1.5, 0, 3, "1.50"},
        {"cut to two characters", 1.2345, 0, 2, "1.2"},
        {"whole number padded", 2.0, 0, 4, "2.000"},
        {"digits above 17 count as 17", 0.5, 0, 30, "0.5000000000000000"},
        {"the exponent stays", 1.5e-7, 0, 3, "1.50E-7"},
        {"no mark, nothing to pad", 1e20, 0, 3, "1E+20"},
    };
    for (const Row& r : rows) {
        MoldOptions o{};
        o.decimal_mark = r.mark;
        o.digits = r.digits;
        EXPECT_EQ(molded(decimal(r.d), &o), r.want) << r.name;
    }
}

// Money is stricter than decimal: not-a-number raises an overflow here, while as a decimal it
// molds as 0.0. The limit for money is 1e15; one less still has its text in the next test.
TEST_F(Mold, InfiniteNumbersOverflow) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(raised([&] { molded(decimal(inf)); }), ERR_OVERFLOW);
    EXPECT_EQ(raised([&] { molded(decimal(-inf)); }), ERR_OVERFLOW);
    EXPECT_EQ(raised([&] { molded(money(inf)); }), ERR_OVERFLOW);
    EXPECT_EQ(raised([&] { molded(money(std::nan(""))); }), ERR_OVERFLOW);
    EXPECT_EQ(raised([&] { molded(money(1e15)); }), ERR_OVERFLOW);
}

// Amounts are rounded to the cent from the stored double. The double nearest to 0.015 is slightly
// below it, so it gives $0.01 and not $0.02. The minus sign stands before the currency.
TEST_F(Mold, Money) {
    expect_cases({
        {"one dollar", money(1), "$1.00", nullptr},
        {"below a cent", money(0.001), "$0.00", nullptr},
        {"rounded to the cent", money(1234.567), "$1234.57", nullptr},
        {"half", money(1.5), "$1.50", nullptr},
        {"zero", money(0), "$0.00", nullptr},
        {"below one dollar", money(0.567), "$0.57", nullptr},
        {"a cent and a half", money(0.015), "$0.01", nullptr},
        {"negative with currency", money(-10, "USD"), "-USD$10.00", nullptr},
        {"currency of one letter", money(2.25, "E"), "E$2.25", nullptr},
        {"largest amount without exponent", money(999999999999999.0), "$999999999999999.00", nullptr},
    });
    MoldOptions o{};
    o.decimal_mark = ',';
    EXPECT_EQ(molded(money(1.5), &o), "$1,50");
    EXPECT_EQ(molded(money(0.001), &o), "$0,00");
}

// The smallest count of seconds is 2147483648 below zero, which is 596523 hours and 848 seconds.
// It is written with one hour less, and the 3600 seconds go to the minutes: 4448 seconds are
// 74:08. At -2147482799 the hours are 596522 with 3599 seconds left, which is the usual 59:59.
TEST_F(Mold, Times) {
    expect_cases({
        {"no seconds", time_of(5400), "1:30", nullptr},
        {"half a second", time_of(0, 500000000), "0:00:00.5", nullptr},
        {"negative hour", time_of(-3600), "-1:00", nullptr},
        {"fraction without trailing zeros", time_of(5405, 250000000), "1:30:05.25", nullptr},
        {"more than a day", time_of(25 * 3600 + 605), "25:10:05", nullptr},
        {"zero", time_of(0), "0:00", nullptr},
        {"negative fraction only", time_of(0, -500000000), "-0:00:00.5", nullptr},
        {"one nanosecond", time_of(1, 1), "0:00:01.000000001", nullptr},
        {"smallest seconds: the last hour in the minutes, as the scanner reads it",
         time_of(std::numeric_limits<int32_t>::min()), "-596522:74:08", nullptr},
        {"the hour before is as ever", time_of(-2147482799), "-596522:59:59", nullptr},
    });
    MoldOptions o{};
    o.decimal_mark = ',';
    EXPECT_EQ(molded(time_of(1, 500000000), &o), "0:00:01,5");
}

TEST_F(Mold, Dates) {
    expect_cases({
        {"no time", date_of(1, 1, 2000), "1-Jan-2000", nullptr},
        {"midnight", date_of(1, 1, 2000, 0), "1-Jan-2000/0:00", nullptr},
        {"time and zone", date_of(1, 1, 2000, 10 * 3600 + 1800, 11), "1-Jan-2000/10:30+5:30", nullptr},
        {"negative zone", date_of(31, 12, 1999, 23 * 3600, -16), "31-Dec-1999/23:00-8:00", nullptr},
        {"year with four digits", date_of(15, 12, 99), "15-Dec-0099", nullptr},
        {"seconds and fraction", date_of(29, 2, 2000, 61, 0, 500000000), "29-Feb-2000/0:01:01.5", nullptr},
    });
    // The month option set to '#' gives the month as a number. In dates the digits field is no
    // count: it holds the separator, '/' here, and '#' has the effect of a numeric month with the
    // usual dashes.
    MoldOptions numeric{};
    numeric.month = '#';
    EXPECT_EQ(molded(date_of(5, 3, 2021), &numeric), "5-3-2021");
    MoldOptions slashes{};
    slashes.digits = '/';
    EXPECT_EQ(molded(date_of(5, 3, 2021), &slashes), "5/Mar/2021");
    MoldOptions hash{};
    hash.digits = '#';
    EXPECT_EQ(molded(date_of(5, 3, 2021), &hash), "5-3-2021");
}

// Mold writes control characters, the quote and the caret with a caret in front, while form gives
// the bare byte. Bytes above 127 go out unchanged in both.
TEST_F(Mold, Characters) {
    expect_cases({
        {"letter", character('a'), "#\"a\"", "a"},
        {"tab", character('\t'), "#\"^-\"", "\t"},
        {"line feed", character('\n'), "#\"^/\"", "\n"},
        {"double quote", character('"'), "#\"^\"\"", "\""},
        {"caret", character('^'), "#\"^^\"", "^"},
        {"delete", character(0x7F), "#\"^~\"", "\x7F"},
        {"record separator", character(0x1E), "#\"^!\"", "\x1E"},
        {"escape", character(0x1B), "#\"^[\"", "\x1B"},
        {"high byte as it is", character(0xE9), "#\"\xE9\"", "\xE9"},
    });
    // The zero character is checked apart from the table, whose C strings would end at it: its
    // form is one zero byte, not an empty text.
    EXPECT_EQ(molded(character(0)), std::string("#\"^@\""));
    EXPECT_EQ(formed(character(0)), std::string(1, '\0'));
}

// ---- strings ----------------------------------------------------------------------------

TEST_F(Mold, Strings) {
    // Fifty characters is the longest text that keeps its quotes. A shorter one is braced too when
    // it holds a double quote or three characters that need escapes; two escapes are not enough.
    const std::string fifty(50, 'x');
    const std::string long_brace = std::string(60, 'x') + "a}b";
    // Inside braces, balanced pairs stay plain and a closing brace without a partner is escaped
    // alone. When an opening brace stays unclosed, all braces get a caret, even those of a
    // complete pair before it. Inside quotes a brace needs no escape. A line feed is plain in
    // braces, but other control characters are still escaped.
    expect_cases({
        {"empty", text(""), "\"\"", ""},
        {"plain", text("abc"), "\"abc\"", "abc"},
        {"fifty characters stay quoted", text(fifty), ("\"" + fifty + "\"").c_str(), fifty.c_str()},
        {"fifty-one characters are braced", text(fifty + "y"), ("{" + fifty + "y}").c_str(), (fifty + "y").c_str()},
        {"a double quote makes braces", text("a\"b"), "{a\"b}", "a\"b"},
        {"three tabs make braces", text("\t\t\t"), "{^-^-^-}", "\t\t\t"},
        {"two escapes stay quoted", text("\t\n"), "\"^-^/\"", "\t\n"},
        {"a lone brace inside quotes", text("a}b"), "\"a}b\"", "a}b"},
        {"long text escapes the brace that closes nothing", text(long_brace),
         ("{" + std::string(60, 'x') + "a^}b}").c_str(), long_brace.c_str()},
        {"unclosed brace escapes every brace", text("a\"{b}{"), "{a\"^{b^}^{}", "a\"{b}{"},
        {"balanced braces stay", text("a\"{b}c"), "{a\"{b}c}", "a\"{b}c"},
        {"line feed and quote plain in braces", text("a\"\n\t\x01"), "{a\"\n^-^A}", "a\"\n\t\x01"},
        {"caret escaped", text("a^b"), "\"a^^b\"", "a^b"},
        {"from the index", text("abcd", T_STRING, 2), "\"cd\"", "cd"},
        {"high bytes as they are", text("\xE9t\xE9"), "\"\xE9t\xE9\"", "\xE9t\xE9"},
    });
}

// The index 5 is past the three characters. Mold raises an error for it, but form treats the rest
// as empty.
TEST_F(Mold, StringPastItsTail) {
    const Value v = text("abc", T_STRING, 5);
    EXPECT_EQ(raised([&] { molded(v); }), ERR_PAST_END);
    EXPECT_EQ(formed(v), "");
}

// Each kind has its own set of characters to escape as a percent sign and two hex digits. A colon
// and an at sign are escaped in a file but kept in a url. An issue drops delimiters instead of
// escaping them, so "a b[c" becomes #abc and its text cannot be read back to the same value. A tag
// keeps its brackets in form as well.
TEST_F(Mold, OtherStringTypes) {
    expect_cases({
        {"file with a space", text("a b", T_FILE), "%a%20b", "a b"},
        {"empty file", text("", T_FILE), "%\"\"", ""},
        {"file path", text("dir/file.txt", T_FILE), "%dir/file.txt", "dir/file.txt"},
        {"file with a percent", text("50%", T_FILE), "%50%25", "50%"},
        {"file with a colon, at and backslash", text("a:b@c\\d", T_FILE), "%a%3Ab%40c%5Cd", "a:b@c\\d"},
        {"url", text("http://a.b/c d", T_URL), "http://a.b/c%20d", "http://a.b/c d"},
        {"url keeps its colon and at", text("mailto:a@b", T_URL), "mailto:a@b", nullptr},
        {"url with brackets", text("http://h/[x]", T_URL), "http://h/%5Bx%5D", "http://h/[x]"},
        {"email", text("ann@example.com", T_EMAIL), "ann@example.com", nullptr},
        {"email with a colon and a slash", text("a:b/c@d", T_EMAIL), "a%3Ab%2Fc@d", "a:b/c@d"},
        {"issue", text("abc", T_ISSUE), "#abc", "abc"},
        {"issue leaves out delimiters", text("a b[c", T_ISSUE), "#abc", "a b[c"},
        {"tag", text("a href=\"x\"", T_TAG), "<a href=\"x\">", nullptr},
    });
}

TEST_F(Mold, Binaries) {
    std::string bytes32;
    std::string hex32;
    for (int i = 0; i < 32; i++) {
        // Each byte gives two hex digits, the high four bits first. The 32 bytes therefore make
        // one full line of 64 digits, the size at which mold begins to break lines; a thirty-third
        // byte starts a second line.
        bytes32 += static_cast<char>(i);
        hex32 += "0123456789ABCDEF"[i >> 4];
        hex32 += "0123456789ABCDEF"[i & 15];
    }
    expect_cases({
        {"empty", text("", T_BINARY), "#{}", nullptr},
        {"two bytes", text("\x01\xAB", T_BINARY), "#{01AB}", nullptr},
        {"from the index", text("\x01\xAB", T_BINARY, 1), "#{AB}", nullptr},
        {"32 bytes break lines", text(bytes32, T_BINARY), ("#{\n" + hex32 + "\n}").c_str(), nullptr},
        {"33 bytes end with a line break", text(bytes32 + "\xFF", T_BINARY),
         ("#{\n" + hex32 + "\nFF\n}").c_str(), nullptr},
    });
}

TEST_F(Mold, BinaryBases) {
    struct Row {
        const char* name;
        int32_t base;
        std::string bytes;
        const char* want;
    } rows[] = {
        {"base 2", 2, "\x01\x80", "2#{0000000110000000}"},
        {"base 2, nine bytes break after eight", 2, std::string(9, '\x0F'),
         "2#{\n0000111100001111000011110000111100001111000011110000111100001111\n00001111}"},
        {"base 64, whole groups", 64, "abc", "64#{YWJj}"},
        {"base 64, one byte", 64, "a", "64#{YQ==}"},
        {"base 64, two bytes", 64, "ab", "64#{YWI=}"},
        {"other bases are 16", 8, "\x10", "#{10}"},
    };
    for (const Row& r : rows) {
        // Mold reads the base from this global and not from an argument. It is set back to 16
        // after the loop, or the tests that run later would get their binaries in base 8, 64 or 2
        // notation.
        binary_base = r.base;
        EXPECT_EQ(molded(text(r.bytes, T_BINARY)), r.want) << r.name;
    }
    binary_base = 16;
}

TEST_F(Mold, Base64LineBreaks) {
    binary_base = 64;
    // 54 bytes make 72 characters: a break after the opening brace, one after 64 characters and
    // one before the closing brace. 51 bytes make 68 characters, also more than a line, yet they
    // start without a break and still end with one.
    const std::string text54 = molded(text(std::string(54, 'a'), T_BINARY));
    const std::string text51 = molded(text(std::string(51, 'a'), T_BINARY));
    binary_base = 16;
    EXPECT_EQ(text54.substr(0, 5), "64#{\n") << text54;
    EXPECT_EQ(std::count(text54.begin(), text54.end(), '\n'), 3) << text54;
    EXPECT_EQ(text51.substr(0, 5), "64#{Y") << text51;
    EXPECT_EQ(text51.substr(text51.size() - 2), "\n}") << text51;
}

TEST_F(Mold, EnbaseHasNoBreaks) {
    const Value v = text(std::string(40, 'a'), T_BINARY);
    std::string want;
    for (int i = 0; i < 40; i++) want += "61";
    Series* out = make_bytes(nullptr, 0);
    // The false turns line breaks off. 40 bytes are above the 32 at which a molded binary is
    // split, so breaks would show here, and the braces are left out as well.
    emit_base16(v, out, false);
    EXPECT_EQ(as_text(out), want);
}

TEST_F(Mold, Bitset) {
    Value v = text("\x0F\xF0", T_BINARY);
    // Built as a binary and then given the bitset type, as both keep their bits in a byte series.
    // The form text has the same make prefix as the mold.
    v.type = T_BITSET;
    EXPECT_EQ(molded(v), "make bitset! #{0FF0}");
    EXPECT_EQ(formed(v), "make bitset! #{0FF0}");
    const MoldOptions all = all_options();
    EXPECT_EQ(molded(v, &all), "#[bitset! #{0FF0}]");
}

// The cell refers to two series: the pixels, 32 bits each, and an info series of width, height and
// flags. The size is not checked against the number of pixels.
Value image(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels, uint32_t flags = 0) {
    const uint32_t info[3] = {width, height, flags};
    Value v;
    set_cell(v, T_IMAGE, series_id(make_wide(pixels.data(), static_cast<uint32_t>(pixels.size()))), 0,
             series_id(make_bytes(info, sizeof info)));
    return v;
}

TEST_F(Mold, Images) {
    EXPECT_EQ(molded(image(2, 1, {0xFF0000, 0x00FF00})), "make image! [2x1 #{\nFF000000FF00\n}]");
    // The top byte of a pixel goes into a second binary of one byte per pixel, here 00 and 80.
    // That binary is left out when all top bytes are zero, as in the image before.
    EXPECT_EQ(molded(image(2, 1, {0xFF0000, 0x8000FF00})), "make image! [2x1 #{\nFF000000FF00\n} #{\n0080\n}]");
    const MoldOptions all = all_options();
    EXPECT_EQ(molded(image(1, 1, {0x123456}), &all), "#[image! 1x1 #{\n123456\n}]");
    // Eleven pixels show the line length: ten pixels of three bytes to a line, then the last one
    // alone.
    std::vector<uint32_t> eleven(11, 0x010203);
    std::string want = "make image! [11x1 #{\n";
    for (int i = 0; i < 10; i++) want += "010203";
    want += "\n010203\n}]";
    EXPECT_EQ(molded(image(11, 1, eleven)), want);
    // The pixel has a top byte of 01, which would give a second binary. The flag in the info
    // series says the image is opaque, so the pixels are not examined for it.
    EXPECT_EQ(molded(image(1, 1, {0x01000000}, 0x01000000)), "make image! [1x1 #{\n000000\n}]")
        << "known opaque is trusted";
}

// ---- blocks -------------------------------------------------------------------------------

TEST_F(Mold, Blocks) {
    // Form drops the brackets of nested blocks too and puts one space between values, except after
    // a text that ends in a line feed. The index of a block hides the values before it.
    expect_cases({
        {"empty", block({}), "[]", ""},
        {"nested", block({integer(1), block({integer(2)})}), "[1 [2]]", "1 2"},
        {"paren", block({integer(1), integer(2)}, T_PAREN), "(1 2)", "1 2"},
        {"from the index", block({integer(1), integer(2), integer(3)}, T_BLOCK, 1), "[2 3]", "2 3"},
        {"strings inside", block({integer(1), text("b"), block({integer(3)})}), "[1 \"b\" [3]]", "1 b 3"},
        {"hash", block({integer(1), integer(2)}, T_HASH), "make hash! [1 2]", "1 2"},
        {"no space after a line end", block({text("a\n"), text("b")}), "[\"a^/\" \"b\"]", "a\nb"},
    });
}

TEST_F(Mold, LineBreaksAndIndentation) {
    // One marked value is enough to put the closing bracket on its own line. Values after a break
    // are indented by four spaces for each open block.
    const Value two_lines = block({integer(1), on_new_line(integer(2))});
    EXPECT_EQ(molded(two_lines), "[1\n    2\n]");
    MoldOptions flat{};
    // The flat option takes away the indentation but keeps the line breaks.
    flat.flat = '-';
    EXPECT_EQ(molded(two_lines, &flat), "[1\n2\n]");

    const Value nested = block({integer(1), on_new_line(block({integer(2), on_new_line(integer(3))}))});
    EXPECT_EQ(molded(nested), "[1\n    [2\n        3\n    ]\n]");

    Value closing = block({integer(1), integer(2)});
    // The cell at index 2 is the end cell of a block of two values. Its mark stands for a break
    // before the closing bracket.
    block_at(series_of(closing), 2)->marks |= MARK_NEW_LINE;
    EXPECT_EQ(molded(closing), "[1 2\n]") << "a line break before ] keeps it on its own line";

    const Value first = block({on_new_line(integer(1))});
    EXPECT_EQ(molded(first), "[\n    1\n]");
}

TEST_F(Mold, MoldOnly) {
    Series* out = make_bytes(nullptr, 0);
    // Without brackets the contents are at the outer level: the marked value gets its break but no
    // indentation, and nothing follows the last value.
    mold_block_contents(block({integer(1), integer(2)}), out, BRACKETS_NONE, nullptr);
    EXPECT_EQ(as_text(out), "1 2");
    Series* lines = make_bytes(nullptr, 0);
    mold_block_contents(block({integer(1), on_new_line(integer(2))}), lines, BRACKETS_NONE, nullptr);
    EXPECT_EQ(as_text(lines), "1\n2");
}

TEST_F(Mold, CyclesMoldAsEllipsis) {
    Value self = block({integer(1)});
    // The appended cell refers to the same series, so the block holds itself. Mold writes the
    // block again when it meets it but puts an ellipsis in place of the contents.
    append_value(series_of(self), self);
    EXPECT_EQ(molded(self), "[1 [...]]");
    EXPECT_EQ(formed(self), "1 ...");

    Value a = block({});
    Value b = block({a});
    // The first block holds the second, which holds the first. Both are opened before the first is
    // met again, so the ellipsis stands at the third level.
    append_value(series_of(a), b);
    EXPECT_EQ(molded(a), "[[[...]]]") << "mutually containing blocks";

    Value paren = block({}, T_PAREN);
    append_value(series_of(paren), paren);
    EXPECT_EQ(molded(paren), "((...))");
}

TEST_F(Mold, SameBlockTwiceIsNoCycle) {
    const Value inner = block({integer(1)});
    // The same block side by side is written twice in full. Just a block that is still open counts
    // as a cycle, so it has to leave the stack of open values when it is finished.
    EXPECT_EQ(molded(block({inner, inner})), "[[1] [1]]");
}

TEST_F(Mold, BlockPastItsTail) {
    EXPECT_EQ(raised([] { molded(block({integer(1)}, T_BLOCK, 2)); }), ERR_PAST_END);
}

TEST_F(Mold, ErrorInsideLeavesNoIndentation) {
    // The string with index 9 fails two blocks deep, after both have added their indentation and
    // gone onto the stack of open values.
    const Value bad = block({integer(1), on_new_line(block({on_new_line(text("abc", T_STRING, 9))}))});
    EXPECT_EQ(raised([&] { molded(bad); }), ERR_PAST_END);
    // The error must undo the shared state on its way out. Indentation left over would move the
    // lines of the next mold to the right, and a stack entry left over could make a later value
    // look like a cycle.
    EXPECT_EQ(mold_indent, 0u);
    EXPECT_EQ(mold_stack->tail, 0u);
    EXPECT_EQ(molded(block({integer(1), on_new_line(integer(2))})), "[1\n    2\n]");
    Value self = block({});
    append_value(series_of(self), self);
    EXPECT_EQ(molded(self), "[[...]]");
}

TEST_F(Mold, DeepNestingRaisesStackOverflow) {
    Value v = block({});
    // The nesting is far too deep to be molded, and has to end in a script error that can be
    // caught, not in a crash of the process. Building it needs no recursion, as each step wraps
    // the previous cell in a new block.
    for (int i = 0; i < 400000; i++) v = block({v});
    EXPECT_EQ(raised([&] { molded(v); }), ERR_STACK_OVERFLOW);
    EXPECT_EQ(mold_stack->tail, 0u);
    EXPECT_EQ(molded(block({})), "[]");
}

TEST_F(Mold, Function) {
    Value f;
    // A function cell holds the ids of its argument block and its body block. Mold writes both
    // without a space between them, while form gives the datatype name alone.
    set_function(f, T_FUNCTION, series_id_of(block({integer(1)})), 0, series_id_of(block({integer(2), text("x")})));
    EXPECT_EQ(molded(f), "func [1][2 \"x\"]");
    EXPECT_EQ(formed(f), "?function?");
    const MoldOptions all = all_options();
    EXPECT_EQ(molded(f, &all), "#[function! [1][2 \"x\"]]");
}

TEST_F(Mold, Words) {
    Value symbol;
    // A symbol cell keeps the series of its name in the third payload word, and that text is what
    // gets written.
    set_cell(symbol, T_SYMBOL, 0, 0, series_id(symbol_name(intern_symbol("Mixed"))));
    // The marks that tell word types apart are part of the mold and are dropped by form. Paths
    // keep their slashes in both, since a path without them would be just separate words. Line
    // marks inside a path are ignored, as a break there would split it.
    expect_cases({
        {"word", word("abc"), "abc", nullptr},
        {"set-word", word("abc", T_SET_WORD), "abc:", "abc"},
        {"get-word", word("abc", T_GET_WORD), ":abc", "abc"},
        {"lit-word", word("abc", T_LIT_WORD), "'abc", "abc"},
        {"refinement", word("only", T_REFINEMENT), "/only", "only"},
        {"spelling kept", word("Mixed"), "Mixed", nullptr},
        {"symbol", symbol, "Mixed", nullptr},
        {"words in blocks", block({word("a"), block({word("b")})}), "[a [b]]", "a b"},
        {"form joins the values", block({word("a"), text("b"), block({word("c")})}), "[a \"b\" [c]]", "a b c"},
        {"path", block({word("a"), word("b"), integer(1)}, T_PATH), "a/b/1", nullptr},
        {"set-path", block({word("a"), word("b")}, T_SET_PATH), "a/b:", nullptr},
        {"lit-path", block({word("a"), word("b")}, T_LIT_PATH), "'a/b", nullptr},
        {"path with a paren", block({word("a"), block({word("b")}, T_PAREN)}, T_PATH), "a/(b)", nullptr},
        {"path ignores line marks", block({word("a"), on_new_line(word("b"))}, T_PATH), "a/b", nullptr},
    });
    Series* out = make_bytes(nullptr, 0);
    mold_block_contents(block({word("a"), word("b")}), out, BRACKETS_NONE, nullptr);
    EXPECT_EQ(as_text(out), "a b") << "mold/only";
}

TEST_F(Mold, SelfContainingPath) {
    Value path = block({word("a")}, T_PATH);
    append_value(series_of(path), path);
    // The first slash separates the two elements and the second belongs to the repeated path,
    // written as a slash and an ellipsis.
    EXPECT_EQ(molded(path), "a//...");
}

TEST_F(Mold, FunctionWithWords) {
    Value f;
    set_function(f, T_FUNCTION, series_id_of(block({word("a")})), 0, series_id_of(block({word("print"), word("a")})));
    EXPECT_EQ(molded(f), "func [a][print a]");
}

TEST_F(Mold, Objects) {
    const Value o = object({{"a", integer(1)}, {"b", word("c")}, {"s", text("x")}});
    // A word as a field value gets a quote mark, since make evaluates the block and would
    // otherwise look up what c refers to. The construction form is not evaluated, so there the
    // word is bare. Form writes a line for each field, keeps strings in their quotes and ends with
    // a line feed.
    EXPECT_EQ(molded(o), "make object! [\n    a: 1\n    b: 'c\n    s: \"x\"\n]");
    EXPECT_EQ(formed(o), "a: 1\nb: c\ns: \"x\"\n");
    const MoldOptions all = all_options();
    EXPECT_EQ(molded(o, &all), "#[object! [\n    a: 1\n    b: c\n    s: \"x\"\n]]");
    MoldOptions flat{};
    flat.flat = '-';
    EXPECT_EQ(molded(o, &flat), "make object! [\na: 1\nb: 'c\ns: \"x\"\n]");
    EXPECT_EQ(molded(object({})), "make object! [\n]");
    EXPECT_EQ(molded(object({}, T_PORT)), "make port! [\n]");
}

TEST_F(Mold, NestedObjectsIndent) {
    // The indentation of objects and blocks adds up: 4 spaces for the outer field, 8 for the inner
    // one and 12 for the marked value.
    const Value inner = object({{"x", block({integer(1), on_new_line(integer(2))})}});
    const Value outer = object({{"in", inner}});
    EXPECT_EQ(molded(outer),
              "make object! [\n    in: make object! [\n        x: [1\n            2\n        ]\n    ]\n]");
}

TEST_F(Mold, SelfContainingObject) {
    // The field starts as none because the object must exist before it can be put into itself.
    // Slot 0 is self, so the field is in slot 1.
    Value o = object({{"me", none()}});
    *block_at(frame_values(frame_of(o)), 1) = o;
    EXPECT_EQ(molded(o), "make object! [\n    me: make object! [...]\n]");
    const MoldOptions all = all_options();
    EXPECT_EQ(molded(o, &all), "#[object! [\n    me: #[object! [...]]\n]]");
}

// ---- list! ---------------------------------------------------------------------------------

// A list of the given values linked in order; `node` 0 is the tail, 2 the first.
Value list(std::initializer_list<Value> values, uint32_t node) {
    const std::vector<Value> cells(values);
    const auto n = static_cast<uint32_t>(cells.size());
    // Each node has a pair of links, next at 2k and previous at 2k + 1, and 0 stands for the tail.
    // Node 0 is the tail itself, with the first and last node as its pair; node 1 is not used. For
    // three values the pairs are 2 and 4 for the tail, then 3 and 0, 4 and 2, 0 and 3 for nodes 2
    // to 4.
    std::vector<uint32_t> links(2 * (n + 2), 0);
    links[0] = n ? 2 : 0;
    links[1] = n ? n + 1 : 0;
    for (uint32_t k = 2; k < n + 2; k++) {
        links[2 * k] = k + 1 < n + 2 ? k + 1 : 0;
        links[2 * k + 1] = k > 2 ? k - 1 : 0;
    }
    Series* link_series = make_series(n + 3, 8);
    std::memcpy(link_series->data, links.data(), links.size() * 4);
    // The tail counts pairs, as a unit of this series is 8 bytes wide. Node k belongs to the value
    // in slot k - 2 of the block.
    link_series->tail = n + 2;
    Value v;
    set_cell(v, T_LIST, series_id(make_block(cells.data(), n)), node, series_id(link_series));
    return v;
}

TEST_F(Mold, Lists) {
    const MoldOptions all = all_options();
    const Value whole = list({integer(1), integer(2), integer(3)}, 2);
    EXPECT_EQ(molded(whole), "make list! [1 2 3]");
    EXPECT_EQ(formed(whole), "1 2 3");
    EXPECT_EQ(molded(whole, &all), "#[list![1 2 3]]");
    // Node 3 is the second value. A plain mold starts there and loses the first; the construction
    // form writes the whole list and then the position, counted from 1.
    const Value second = list({integer(1), on_new_line(integer(2)), integer(3)}, 3);
    EXPECT_EQ(molded(second), "make list! [2 3]") << "no line breaks in a list";
    EXPECT_EQ(molded(second, &all), "#[list![1 2 3]2]");
    const Value tail = list({integer(1)}, 0);
    EXPECT_EQ(molded(tail), "make list! []");
    EXPECT_EQ(molded(tail, &all), "#[list![1]2]");
}

TEST_F(Mold, RemovedListNode) {
    Value v = list({integer(1), integer(2)}, 3);
    // A previous link with all bits set marks a node as removed. It is 4 bytes into the pair of
    // node 3, the node that the value stands at, so mold has no position to start from.
    uint32_t removed = 0xFFFFFFFF;
    std::memcpy(unit_at(series_at(list_links_id(v)), 3) + 4, &removed, 4);
    EXPECT_EQ(raised([&] { molded(v); }), ERR_PAST_END);
}

// ---- the construction syntax ------------------------------------------------------------------

TEST_F(Mold, ConstructionSyntax) {
    const MoldOptions all = all_options();
    Value unset;
    set_unset(unset);
    Value yes;
    set_logic(yes, true);
    Value no;
    set_logic(no, false);
    // With this option a series away from its head is written whole, followed by its position
    // counted from 1: index 1 of "abc" gives 2. At the head strings and blocks keep their short
    // notation, but a hash does not, since its plain brackets would load as a block.
    struct Row {
        const char* name;
        Value value;
        const char* want;
    } rows[] = {
        {"none", none(), "#[none]"},
        {"unset", unset, "#[unset!]"},
        {"true", yes, "#[true]"},
        {"false", no, "#[false]"},
        {"datatype", datatype(T_PAIR), "#[datatype! pair!]"},
        {"string at its head", text("abc"), "\"abc\""},
        {"string with an index", text("abc", T_STRING, 1), "#[string! \"abc\" 2]"},
        {"file with an index", text("a b", T_FILE, 2), "#[file! %a%20b 3]"},
        {"block with an index", block({integer(1), integer(2), integer(3)}, T_BLOCK, 1), "#[block![1 2 3]2]"},
        {"paren with an index", block({integer(1), integer(2)}, T_PAREN, 1), "#[paren![1 2]2]"},
        {"block at its head", block({integer(1)}), "[1]"},
        {"hash at its head", block({integer(1)}, T_HASH), "#[hash![1]]"},
        {"hash with an index", block({integer(1), integer(2)}, T_HASH, 1), "#[hash![1 2]2]"},
        {"nested values", block({none(), text("ab", T_STRING, 1)}), "[#[none] #[string! \"ab\" 2]]"},
        {"decimal is plain", decimal(1.5), "1.5"},
    };
    for (const Row& r : rows) EXPECT_EQ(molded(r.value, &all), r.want) << r.name;
    EXPECT_EQ(raised([&] { molded(text("ab", T_STRING, 3), &all); }), ERR_PAST_END);
}

// ---- limits and the collector ---------------------------------------------------------------------

TEST_F(Mold, Limited) {
    const Value v = block({integer(1), integer(2), integer(3)});
    // The full text has seven characters. A limit of 4 keeps the first four and adds the ellipsis,
    // which is not part of the limit; a limit of 7 just fits and 0 means no limit. The last
    // argument chooses mold or form.
    EXPECT_EQ(as_text(mold_limited(v, 4, true)), "[1 2...");
    EXPECT_EQ(as_text(mold_limited(v, 0, true)), "[1 2 3]");
    EXPECT_EQ(as_text(mold_limited(v, 7, true)), "[1 2 3]");
    EXPECT_EQ(as_text(mold_limited(v, 3, false)), "1 2...");
}

TEST_F(Mold, AppendsToTheGivenOutput) {
    Series* out = make_cstr("x=");
    EXPECT_EQ(mold_value(integer(5), out), out);
    EXPECT_EQ(as_text(out), "x=5");
    // The tail counts the text alone, so the terminating zero stands at the tail after an append
    // as well.
    EXPECT_EQ(out->data[out->tail], 0) << "terminated";
}

TEST_F(Mold, MoldsAStringIntoItself) {
    const Value v = text("a b\t\t\t");
    // The source and the output are one series that grows while it is written. The molded text
    // must come from the string as it was before: three tabs put it in braces, and its new tail
    // must not be read as more source.
    mold_value(v, series_of(v));
    EXPECT_EQ(as_text(series_of(v)), "a b\t\t\t{a b^-^-^-}");
    const Value file = text("x y", T_FILE);
    mold_value(file, series_of(file));
    EXPECT_EQ(as_text(series_of(file)), "x y%x%20y");
}

// This test is not in the fixture, as the fixture would keep the collector off. The hold in the
// inner scope covers the building of the strings and ends before the mold.
TEST(MoldCollector, CollectionsDuringAMoldKeepTheValueAndText) {
    Value v = block({});
    {
        GcHold hold;
        std::vector<Value> cells;
        for (int i = 0; i < 40; i++) cells.push_back(text(std::string(30, 'a' + i % 26)));
        v = block({});
        for (const Value& c : cells) append_value(series_of(v), c);
    }
    std::string want = "[";
    for (int i = 0; i < 40; i++) want += (i ? " \"" : "\"") + std::string(30, 'a' + i % 26) + "\"";
    want += "]";
    // With no ballast left, allocations during the mold set off collections. The output grows to
    // 1,321 characters, so its series has to survive several of them, as does the value, which no
    // root holds here.
    mem.ballast_limit = 0;
    mem.ballast = 0;
    // The text is copied out before the normal ballast is put back, so that the series need not
    // outlive this line.
    const std::string got = as_text(mold_value(v));
    mem.ballast_limit = BALLAST_LIMIT;
    mem.ballast = BALLAST_LIMIT;
    EXPECT_EQ(got, want);
}

// ---- printing ------------------------------------------------------------------------------------

TEST_F(Mold, PrintingCutsAtTheLimit) {
    // Of the three calls, the first and last end the line and the middle one does not. So the
    // molded string and the formed one meet without a space.
    OutputCapture out;
    print_molded_line(block({integer(1), integer(2), integer(3)}), 4);
    print_molded(text("ab"), 0);
    print_value_line(text("ab"), 0, false);
    EXPECT_EQ(out.text, "[1 2...\n\"ab\"ab\n");
}

TEST_F(Mold, PrintingLeavesOutNulBytes) {
    OutputCapture out;
    // The length 4 is given because the literal would otherwise end at its first zero byte.
    print_value(text(std::string("a\0b\0", 4)), 0, false);
    EXPECT_EQ(out.text, "ab");
}

// ---- round trip through the scanner -------------------------------------------------------------

std::string printable(const std::string& t) {
    // Turns bytes outside printable ASCII into hex escapes for failure messages, so a tab reads as
    // \x09 and random bytes do not garble the output.
    std::string o;
    for (const unsigned char c : t) {
        if (c >= 32 && c < 127) {
            o += static_cast<char>(c);
        } else {
            o += "\\x";
            o += "0123456789ABCDEF"[c >> 4];
            o += "0123456789ABCDEF"[c & 15];
        }
    }
    return o;
}

std::string part_text(const Value& v) {
    const Series* s = series_of(v);
    // The index must not be past the tail: the length is an unsigned difference and would wrap
    // round.
    return std::string(reinterpret_cast<const char*>(s->data) + index_of(v), s->tail - index_of(v));
}

// Equal as literals: the same datatype, spelling, bytes and payload, and in
// blocks the same line marks before values.
bool same_literal(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    // Names are compared as text, so a change of upper and lower case counts as a difference.
    if (is_word_type(a.type)) return as_text(symbol_name(word_symbol(a))) == as_text(symbol_name(word_symbol(b)));
    if (is_block_type(a.type)) {
        const Series* sa = series_of(a);
        const Series* sb = series_of(b);
        if (units_left(sa, index_of(a)) != units_left(sb, index_of(b))) return false;
        for (uint32_t i = 0; i < units_left(sa, index_of(a)); i++) {
            const Value& x = *block_at(sa, index_of(a) + i);
            const Value& y = *block_at(sb, index_of(b) + i);
            // The exclusive or leaves the line mark set when just one of the two values has it.
            // Other marks are not compared.
            if ((x.marks ^ y.marks) & MARK_NEW_LINE || !same_literal(x, y)) return false;
        }
        // A line break written before ']' also marks the end of a block that had none.
        return !(block_at(sa, sa->tail)->marks & MARK_NEW_LINE) || (block_at(sb, sb->tail)->marks & MARK_NEW_LINE);
    }
    // Must come after the block test: cells read as bytes would compare series ids and not
    // contents.
    if (is_series_type(a.type)) return part_text(a) == part_text(b);
    // Compares the raw payload, so a decimal has to come back with the very same bits and not
    // merely a near value.
    return a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}

// Random literal values: every datatype that the scanner reads back, with
// bytes of every code where the notation allows them.
struct Literals {
    // The fixed seed gives the same values in each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng{20261215};
    // Gives 0 to n - 1. The count must be at least 1, as 0 - 1 would wrap to the largest unsigned
    // number.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

    // Up to `most` bytes of any code but those in `excluded`.
    std::string bytes(uint32_t most, const std::string& excluded) {
        std::string s(below(most + 1), ' ');
        for (char& c : s) {
            c = static_cast<char>(below(256));
            // An excluded byte is replaced rather than drawn again, so the length stays as drawn.
            if (excluded.find(c) != std::string::npos) c = '_';
        }
        return s;
    }
    std::string letters(uint32_t least, uint32_t most) {
        std::string s(least + below(most - least + 1), ' ');
        for (char& c : s) c = static_cast<char>('a' + below(26));
        return s;
    }

    Value scalar() {
        Value v;
        switch (below(16)) {
        case 0: set_integer(v, static_cast<int32_t>(rng())); break;
        case 1: {
            // At most 15 significant digits, so the text holds the whole double.
            char digits[40];
            // The 1 added keeps the number above zero, and the exponent runs from -100 to 99.
            const double d = std::ldexp(static_cast<double>(rng()) + 1, static_cast<int>(below(200)) - 100);
            const char* end = std::to_chars(digits, digits + sizeof digits, below(2) ? d : -d,
                                            std::chars_format::general, 1 + static_cast<int>(below(15))).ptr;
            double exact;
            // The digits are read back to get the double nearest to that short text. The double
            // drawn above may need more than fifteen digits and would not survive a mold; this one
            // does. The end pointer is needed because to_chars writes no terminator.
            std::from_chars(digits, end, exact);
            set_decimal(v, exact);
            break;
        }
        case 2: {
            const char* currencies[] = {"", "USD", "E", "AB"};
            // Whole cents from -500000.00 to 499999.99, since money is written with two decimals
            // and a finer amount would be lost.
            const int64_t cents = static_cast<int64_t>(rng() % 100000000) - 50000000;
            set_money(v, static_cast<double>(cents) / 100.0, currency_code(currencies[below(4)]));
            break;
        }
        case 3: {
            const auto s = static_cast<int32_t>(below(2000000));
            const auto ns = below(2) ? static_cast<int32_t>(below(1000000000)) : 0;
            const bool negative = below(2);
            // Both parts are negated together, as a time has one sign for seconds and fraction.
            set_time(v, negative ? -s : s, negative ? -ns : ns);
            break;
        }
        case 4: {
            const bool time = below(2);
            // From -24 to 24 half hours, which is 12 hours either way. A date without a time gets
            // zone 0, because its text has no place for a zone.
            const int32_t zone = time ? static_cast<int32_t>(below(49)) - 24 : 0;
            const auto nanoseconds = time && below(2) ? static_cast<int32_t>(below(1000000000)) : 0;
            // Days stop at 28 so that each month has them, and the years run from 100 to 9099.
            set_date(v, pack_date(1 + below(28), 1 + below(12), 100 + below(9000), zone),
                     time ? below(86400) : DATE_NO_TIME, nanoseconds);
            break;
        }
        case 5: set_char(v, below(256)); break;
        case 6: set_pair(v, static_cast<int32_t>(rng()), static_cast<int32_t>(rng())); break;
        case 7: {
            uint8_t parts[TUPLE_ROOM];
            for (uint8_t& p : parts) p = static_cast<uint8_t>(below(256));
            // From 3 to 10 parts: a shorter tuple is filled to three when molded and would come
            // back with another length.
            set_tuple(v, parts, static_cast<uint8_t>(3 + below(8)));
            break;
        }
        case 8: v = text(bytes(80, "")); break;
        // Lengths up to 80 fall on both sides of the fifty characters at which quotes change to
        // braces.
        case 9: v = text(bytes(20, std::string(1, '\0')), T_FILE); break;
        case 10: v = text(letters(1, 6) + "://" + bytes(20, std::string(1, '\0')), T_URL); break;
        case 11: v = text(letters(1, 1) + bytes(8, std::string("@\0", 2)) + "@" + letters(1, 8), T_EMAIL); break;
        // The at sign is excluded from the random bytes because the one that splits the address is
        // added here. The two-character length is needed to get the zero byte into the excluded
        // set.
        case 12: v = text(bytes(70, ""), T_BINARY); break;
        case 13: v = text(letters(1, 8), T_ISSUE); break;
        // Letters alone, because an issue loses its delimiters when molded.
        case 14: v = text(letters(1, 3) + " " + letters(1, 4), T_TAG); break;
        // Relies on the five word types having consecutive numbers from T_WORD on.
        default: v = word(letters(1, 8).c_str(), static_cast<uint8_t>(T_WORD + below(5))); break;
        }
        return v;
    }

    Value value(int depth) {
        // One value in five becomes a block or a paren, and at depth 3 all are scalars, which
        // bounds the nesting.
        if (depth >= 3 || below(5) != 0) return scalar();
        Value v = block({}, below(2) ? T_BLOCK : T_PAREN);
        for (uint32_t n = below(6); n > 0; n--) {
            Value cell = value(depth + 1);
            if (below(3) == 0) cell.marks |= MARK_NEW_LINE;
            append_value(series_of(v), cell);
        }
        // Marks the end cell now and then, so that breaks before a closing bracket are tried as
        // well, also in empty blocks.
        if (below(4) == 0) block_at(series_of(v), series_of(v)->tail)->marks |= MARK_NEW_LINE;
        return v;
    }
};

TEST_F(Mold, LoadMoldIsTheValue) {
    const MoldOptions all = all_options();
    Literals literals;
    for (int i = 0; i < 20000; i++) {
        const Value v = literals.value(0);
        // Plain and construction notation take turns, so both are read back by the same loop.
        const std::string source = molded(v, i % 2 ? &all : nullptr);
        Value* loaded = nullptr;
        const int code = raised([&] { loaded = scan_source(source.c_str()); });
        ASSERT_EQ(code, 0) << "error " << code << " loading " << printable(source);
        const Series* b = series_of(*loaded);
        // The text must load as exactly one value. That is tested first, so slot 0 is not compared
        // when the block is empty or holds more.
        ASSERT_TRUE(b->tail == 1 && same_literal(v, *block_at(b, 0)))
            << printable(source) << " loads as " << printable(as_text(mold_value(*loaded)));
    }
}

TEST_F(Mold, LoadMoldAllOfValuesWithoutLiterals) {
    const MoldOptions all = all_options();
    Value unset;
    set_unset(unset);
    Value yes;
    set_logic(yes, true);
    Value no;
    set_logic(no, false);
    // In plain notation these values come out as bare words such as none and true, which the
    // scanner cannot tell from words. The construction form names them directly, and so they
    // return with their own datatype.
    for (const Value& v : {none(), unset, yes, no}) {
        const std::string source = molded(v, &all);
        const Series* b = series_of(*scan_source(source.c_str()));
        ASSERT_EQ(b->tail, 1u) << source;
        EXPECT_TRUE(same_literal(v, *block_at(b, 0))) << source;
    }
}

}  // namespace
