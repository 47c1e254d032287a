#include "host/ports/buffers.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/line_ends.h"
#include "runtime/memory.h"

namespace {

struct LineEndCase {
    const char* name;
    std::string text;
    std::string expected;
};

std::string normalized(std::string text) {
    text.push_back('\0');
    const uint32_t n = normalize_line_ends(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size() - 1));
    return text.substr(0, n);
}

TEST(LineEnds, WholeTextTurnsEveryKindIntoOneLf) {
    const LineEndCase cases[] = {
        {"CR LF is one line end", "a\r\nb", "a\nb"},
        {"LF CR is one line end", "a\n\rb", "a\nb"},
        {"a lone CR is one", "a\rb\r", "a\nb\n"},
        {"LF LF stays two", "a\n\nb", "a\n\nb"},
        {"CR CR LF is two", "a\r\r\nb", "a\n\nb"},
        {"empty stays empty", "", ""},
    };
    for (const LineEndCase& c : cases) EXPECT_EQ(normalized(c.text), c.expected) << c.name;
}

std::string custom(std::string text, const std::string& eol) {
    text.push_back('\0');
    const uint32_t n = convert_custom_line_ends(reinterpret_cast<uint8_t*>(text.data()),
                                                static_cast<uint32_t>(text.size() - 1),
                                                reinterpret_cast<const uint8_t*>(eol.data()),
                                                static_cast<uint32_t>(eol.size()));
    return text.substr(0, n);
}

TEST(LineEnds, CustomLineEndOnlyWhereWhole) {
    const LineEndCase cases[] = {
        {"each whole occurrence", "axyzbxyz", "a\nb\n"},
        {"a part at the end is no line end", "axyzbxy", "a\nbxy"},
        {"other bytes stay", "a\r\nb", "a\r\nb"},
        {"overlapping starts", "xxyz", "x\n"},
    };
    for (const LineEndCase& c : cases) EXPECT_EQ(custom(c.text, "xyz"), c.expected) << c.name;
}

TEST(LineEnds, SplitLinesCutsAtLf) {
    struct SplitCase {
        const char* name;
        const char* text;
        uint32_t lines;
    };
    const SplitCase cases[] = {
        {"a final LF adds no empty line", "a\nb\n", 2},
        {"a last piece without LF is a line", "a\nb", 2},
        {"empty lines count", "\n\n", 2},
        {"an empty text has none", "", 0},
    };
    for (const SplitCase& c : cases) {
        Series* text = make_cstr(c.text);
        save_series(text);
        Series* lines = split_lines(text, 0);
        EXPECT_EQ(lines->tail, c.lines) << c.name;
        restore_protect_depth(protect_depth() - 1);
    }
}

}  // namespace
