/*
 * Checks the text formatter and its number routines against tables of cases, from directives and
 * widths to cutting at the buffer size and parsing integers back. The directive table and the cut
 * texts go through one helper, which runs format_va on a local buffer and checks the answered
 * length. The remaining tests call the routines directly on buffers of their own, so they can look
 * at the bytes and end pointers left behind.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/memory.h"

namespace {

// The size must lie between 1 and 256: more would overrun the buffer, and 0 would leave it without
// the terminator that strlen and the returned string rely on.
std::string formatted(size_t size, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const size_t n = format_va(buffer, size, format, args);
    va_end(args);
    EXPECT_EQ(n, std::strlen(buffer)) << "answered length of \"" << format << "\"";
    return buffer;
}

TEST(Format, Directives) {
    Value word_text;
    set_series(word_text, T_STRING, series_id(make_cstr("ab")));
    Value number;
    set_integer(number, 7);
    struct Case {
        const char* name;
        // Filled while the table is built, so the length check inside formatted has run for every
        // row before the loop compares texts.
        std::string got;
        const char* want;
    } cases[] = {
        {"d pads to its width", formatted(64, "%5d", 42), "00042"},
        {"d without width", formatted(64, "%d", 42), "42"},
        {"d pads after the sign", formatted(64, "%4d", -7), "-0007"},
        {"d width is at most ten digits", formatted(64, "%20d", 1), "0000000001"},
        {"d of the most negative integer", formatted(64, "%d", INT_MIN), "-2147483648"},
        {"D reads like d", formatted(64, "%D", 3), "3"},
        {"x is # and upper-case hex", formatted(64, "%x", 255), "#FF"},
        {"x of zero", formatted(64, "%x", 0), "#0"},
        {"x takes a width", formatted(64, "%4x", 255), "#00FF"},
        {"x of all bits", formatted(64, "%x", 0xFFFFFFFFu), "#FFFFFFFF"},
        {"s copies the text", formatted(64, "<%s>", "abc"), "<abc>"},
        {"s of null is a bad pointer", formatted(64, "%s", static_cast<const char*>(nullptr)), "#[BAD-PTR]"},
        {"s below 100 is a bad pointer", formatted(64, "%s", reinterpret_cast<const char*>(99)), "#[BAD-PTR]"},
        {"c writes one character", formatted(64, "%c%c", 'o', 'k'), "ok"},
        {"r molds a value", formatted(64, "%r", &word_text), "\"ab\""},
        {"v forms a value", formatted(64, "%v", &word_text), "ab"},
        {"r of an integer", formatted(64, "(%r)", &number), "(7)"},
        {"other letters stand as they are", formatted(64, "%q%5z"), "qz"},
        {"percent sign doubled", formatted(64, "100%%"), "100%"},
        {"percent at the end stays", formatted(64, "50%"), "50%"},
        {"plain text", formatted(64, "Trace:  (%s)", "integer"), "Trace:  (integer)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The size counts the terminator, so size 4 keeps three characters: %5d of 42 would be 00042 and
// comes out as 000.
TEST(Format, NeverWritesPastItsSize) {
    struct Case {
        const char* name;
        size_t size;
        std::string got;
        const char* want;
    } cases[] = {
        {"text is cut at size - 1", 4, formatted(4, "abcdef"), "abc"},
        {"a number is cut", 4, formatted(4, "%5d", 42), "000"},
        {"a text argument is cut", 6, formatted(6, "x%sy", "abcdefgh"), "xabcd"},
        {"size one leaves only the terminator", 1, formatted(1, "abc"), ""},
        {"exact fit", 4, formatted(4, "%d", 123), "123"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name << " (size " << c.size << ")";

    // Filled with a visible byte so that a stray write shows. It is passed to format_text directly
    // because formatted can't take size 0.
    char guard[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(format_text(guard, 0, "abc"), 0u) << "size 0 writes nothing";
    EXPECT_EQ(guard[0], '#');
    // The answer counts the characters kept, here 2, not the 5 that hello would need.
    EXPECT_EQ(format_text(guard, 3, "%s", "hello"), 2u);
    // The explicit length of 4 carries the comparison past the terminator to the guard byte behind
    // it.
    EXPECT_EQ(std::string(guard, 4), std::string("he\0#", 4)) << "terminated, and the next byte untouched";
}

TEST(Format, IntegerText) {
    // The longest result is a sign, ten digits and the terminator, 12 bytes.
    char buffer[16];
    struct Case {
        int32_t n;
        // A minimum that leaves out the sign: 5 turns -42 into -00042. Below 1 it acts as 1, and
        // above 10 as 10, so 11 gives ten digits.
        int digits;
        const char* want;
    } cases[] = {
        {0, 1, "0"}, {42, 5, "00042"}, {-42, 5, "-00042"}, {123456, 2, "123456"},
        {7, 0, "7"}, {7, -3, "7"}, {1, 11, "0000000001"}, {INT_MAX, 1, "2147483647"},
        {INT_MIN, 10, "-2147483648"},
    };
    for (const Case& c : cases) {
        char* end = format_int_padded(buffer, c.n, c.digits);
        EXPECT_STREQ(buffer, c.want) << c.n << " with " << c.digits << " digits";
        // The answered pointer stands on the terminator, where a caller can go on writing.
        EXPECT_EQ(end, buffer + std::strlen(c.want));
    }
    format_int(buffer, -5);
    EXPECT_STREQ(buffer, "-5");
}

TEST(Format, HexText) {
    char buffer[16];
    struct Case {
        uint32_t n;
        // A minimum as well, held to at most eight digits: 12 gives 00000001.
        int digits;
        const char* want;
    } cases[] = {
        {255, 1, "FF"}, {255, 4, "00FF"}, {0xABCDEF12u, 1, "ABCDEF12"}, {1, 12, "00000001"}, {0, 0, "0"},
    };
    for (const Case& c : cases) {
        format_hex(buffer, c.n, c.digits);
        EXPECT_STREQ(buffer, c.want) << c.n << " with " << c.digits << " digits";
    }
    format_hex_prefixed(buffer, 4096);
    EXPECT_STREQ(buffer, "#1000");
}

TEST(Format, ParseIntText) {
    struct Case {
        const char* text;
        int32_t want;
        // Counts the sign and the digits but no text after them, so -17x gives 3. A sign without
        // digits consumes nothing. A number out of range stops at the nearest limit, yet all its
        // digits are consumed.
        size_t consumed;
    } cases[] = {
        {"42", 42, 2},           {"-17x", -17, 3},          {"+8 ", 8, 2},
        {"abc", 0, 0},           {"-", 0, 0},               {"", 0, 0},
        {"2147483647", INT_MAX, 10}, {"-2147483648", INT_MIN, 11},
        {"99999999999999999999", INT_MAX, 20}, {"-99999999999999999999", INT_MIN, 21},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(parse_int_text(c.text, &end), c.want) << '"' << c.text << '"';
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << '"' << c.text << '"';
    }
}

TEST(Format, Counts) {
    EXPECT_EQ(str_length("abc"), 3u);
    EXPECT_EQ(str_length(nullptr), 0u);
    Value cells[4];
    set_integer(cells[0], 1);
    set_none(cells[1]);
    set_integer(cells[2], 3);
    // The end marker stops the count and is not counted itself, while the none before it counts
    // like any other value.
    set_end(cells[3]);
    EXPECT_EQ(count_values(cells), 3u);
    EXPECT_EQ(count_values(cells + 3), 0u);
}

}  // namespace
