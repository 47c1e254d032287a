/*
 * Runs series_trim on prepared argument cells and judges it by the molded text left in cell 0 or
 * by the number of the error raised. A table covers the refinements and their conflicts, and two
 * further tests cover NUL bytes and text that becomes longer.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/series_edit.h"
#include "support/series_args.h"

namespace {

using namespace series_args;

// trim cells: 0 series, 1 /head, 2 /tail, 3 /auto, 4 /lines, 5 /all, 6 /with 7 str.
enum { HEAD = 1, TAIL = 2, AUTO = 3, LINES = 4, ALL = 5, WITH = 6 };

// expected holds either molded text or the word error with a number; Cases tells them apart by
// what the call did.
struct Row {
    const char* name;
    Args args;
    const char* expected;  // the molded answer
};

// In the auto rows the first line with text sets the indent to remove. With two spaces before a, a
// TAB before b reaches column 4, so b keeps 4 - 2 = 2 spaces; a line with less indent, like d,
// just loses what it has.
TEST(Trim, Cases) {
    const Row rows[] = {
        {"default trims both ends", Args().at(0, text("  a b  ")), "\"a b\""},
        {"all removes every white space", Args().at(0, text(" a b ")).flag(ALL), "\"ab\""},
        {"lines joins lines with one space", Args().at(0, text(" a\n b ")).flag(LINES), "\"a b\""},
        {"lines turns control characters into space", Args().at(0, text("a\t\x01\r\nb")).flag(LINES), "\"a b\""},
        {"head only", Args().at(0, text(" a ")).flag(HEAD), "\"a \""},
        {"tail only", Args().at(0, text(" a ")).flag(TAIL), "\" a\""},
        {"head and tail", Args().at(0, text("\n a \n")).flag(HEAD).flag(TAIL), "\"a\""},
        {"a trailing line break stays once", Args().at(0, text("a  \n\n")), "\"a^/\""},
        {"every line loses its blanks", Args().at(0, text("\n  a  \n\t b \n c")), "\"a^/b^/c\""},
        {"blank lines become empty", Args().at(0, text("a\n   \nb")), "\"a^/^/b\""},
        {"with a string", Args().at(0, text("a-b-c")).refine(WITH, text("-")), "\"abc\""},
        {"with a character", Args().at(0, text("a-b+c")).refine(WITH, character('+')), "\"a-bc\""},
        {"with several characters", Args().at(0, text("a-b+c")).refine(WITH, text("+-")), "\"abc\""},
        {"from the index", Args().at(0, text("x  a  ", 1)), "\"a\""},
        {"auto takes off the first line's indent",
         Args().at(0, text("\n  \n    a\n      b\n    c\n  d")).flag(AUTO), "{a\n  b\nc\nd}"},
        {"auto counts a TAB to the next multiple of 4",
         Args().at(0, text("\ta\n\tb\n    c")).flag(AUTO), "\"a^/b^/c\""},
        {"auto leaves a TAB's excess columns as spaces", Args().at(0, text("  a\n\tb")).flag(AUTO), "\"a^/  b\""},
        {"auto of blank text", Args().at(0, text("  \n ")).flag(AUTO), "\"\""},
        {"all with head conflicts", Args().at(0, text(" a ")).flag(ALL).flag(HEAD), "error 311"},
        {"with and lines conflict", Args().at(0, text(" a ")).refine(WITH, text("a")).flag(LINES), "error 311"},
        {"auto with tail conflicts", Args().at(0, text(" a ")).flag(AUTO).flag(TAIL), "error 311"},
        {"a block cannot be trimmed", Args().at(0, block("1 2")), "error 312"},
    };
    for (const Row& r : rows) {
        Args a = r.args;
        // Kept from before the call, so that the whole series can be shown from its head in a
        // failure message even when trimming began further in.
        Value head = a.cell[0];
        const std::string got = outcome([&] { return series_trim(a.cell); });
        // A prefix test: rfind from position 0 can match nowhere else. An unexpected error is
        // compared as well, so its number appears in the failure.
        if (got.rfind("error", 0) == 0) {
            EXPECT_EQ(got, r.expected) << r.name;
            continue;
        }
        set_index(head, 0);
        const std::string whole = molded(head);
        const std::string part = molded(a.cell[0]);
        EXPECT_EQ(part, r.expected) << r.name << " (whole series " << whole << ")";
    }
}

// A NUL byte counts as blank at the ends, but /all leaves it.
TEST(Trim, NulBytes) {
    Value v;
    set_string(&v, "\0a\0", 3);
    Args a;
    a.at(0, v);
    series_trim(a.cell);
    EXPECT_EQ(molded(v), "\"a\"");

    set_string(&v, "\0a \0", 4);
    Args b;
    b.at(0, v).flag(ALL);
    series_trim(b.cell);
    EXPECT_EQ(series_of(v)->tail, 3u) << molded(v);
}

// Re-indenting can make the text longer than it was: the series grows.
TEST(Trim, AutoLengthensAndStaysTerminated) {
    Value v = text(" a\n\tb");
    Args a;
    a.at(0, v).flag(AUTO);
    series_trim(a.cell);
    EXPECT_EQ(molded(v), "\"a^/   b\"");
    const Series* s = series_of(v);
    EXPECT_EQ(*bytes_at(s, s->tail), 0);
}

}  // namespace
