#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/series_edit.h"
#include "support/series_args.h"

namespace {

using namespace series_args;

// insert and change cells: 0 series, 1 value, 2 /part 3 range, 4 /only, 5 /dup 6 count.
enum { PART = 2, ONLY = 4, DUP = 5 };

struct Row {
    const char* name;
    int action;
    Args args;
    const char* answer;  // the result
    const char* series;  // the whole series afterwards
};

void run_rows(std::vector<Row> rows) {
    for (Row& r : rows) {
        Value target = r.args.cell[0];
        set_index(target, 0);
        EXPECT_EQ(outcome([&] { return series_insert(r.args.cell, r.action); }), r.answer) << r.name;
        EXPECT_EQ(molded(target), r.series) << r.name;
    }
}

TEST(Insert, StringCases) {
    run_rows({
        {"an integer goes in as its text", A_INSERT, Args().at(0, text("abc")).at(1, integer(12)), "index 2 \"abc\"",
         "\"12abc\""},
        {"dup repeats the value", A_INSERT, Args().at(0, text("")).at(1, text("ab")).refine(DUP, integer(3)),
         "index 6 \"\"", "\"ababab\""},
        {"a decimal dup count is truncated", A_INSERT, Args().at(0, text("")).at(1, text("ab")).refine(DUP, decimal(2.9)),
         "index 4 \"\"", "\"abab\""},
        {"a negative dup count inserts nothing", A_INSERT,
         Args().at(0, text("x")).at(1, text("ab")).refine(DUP, integer(-2)), "\"x\"", "\"x\""},
        {"part limits the value", A_INSERT, Args().at(0, text("")).at(1, text("abcdef")).refine(PART, integer(2)),
         "index 2 \"\"", "\"ab\""},
        {"at the index", A_INSERT, Args().at(0, text("ad", 1)).at(1, text("bc")), "index 3 \"d\"", "\"abcd\""},
        {"an index past the tail is the tail", A_INSERT, Args().at(0, text("ab", 9)).at(1, character('c')),
         "index 3 \"\"", "\"abc\""},
        {"a block goes in as its formed values", A_INSERT, Args().at(0, text("")).at(1, block("a \"b\" 1")),
         "index 3 \"\"", "\"ab1\""},
        {"a tag keeps its brackets", A_INSERT, Args().at(0, text("")).at(1, text("b", 0, T_TAG)), "index 3 \"\"",
         "\"<b>\""},
        {"part on a value that is not a series", A_INSERT,
         Args().at(0, text("")).at(1, integer(5)).refine(PART, integer(1)), "error 318", "\"\""},
        {"change overwrites", A_CHANGE, Args().at(0, text("abcde")).at(1, text("XY")), "index 2 \"cde\"", "\"XYcde\""},
        {"change part replaces that many", A_CHANGE, Args().at(0, text("abcde")).at(1, text("X")).refine(PART, integer(3)),
         "index 1 \"de\"", "\"Xde\""},
        {"change part grows the series", A_CHANGE, Args().at(0, text("abcde")).at(1, text("XYZ")).refine(PART, integer(1)),
         "index 3 \"bcde\"", "\"XYZbcde\""},
        {"change runs past the tail", A_CHANGE, Args().at(0, text("ab")).at(1, text("XYZ")), "index 3 \"\"", "\"XYZ\""},
        {"change dup", A_CHANGE, Args().at(0, text("abcdef")).at(1, text("X")).refine(DUP, integer(3)),
         "index 3 \"def\"", "\"XXXdef\""},
        {"change dup with part", A_CHANGE,
         Args().at(0, text("abcdef")).at(1, text("X")).refine(PART, integer(4)).refine(DUP, integer(2)),
         "index 2 \"ef\"", "\"XXef\""},
    });
}

TEST(Insert, BlockCases) {
    run_rows({
        {"a block splices", A_INSERT, Args().at(0, block("")).at(1, block("1 2")), "index 2 []", "[1 2]"},
        {"only nests", A_INSERT, Args().at(0, block("")).at(1, block("1 2")).flag(ONLY), "index 1 []", "[[1 2]]"},
        {"a value goes in as itself", A_INSERT, Args().at(0, block("b", 0)).at(1, text("a")), "index 1 [b]",
         "[\"a\" b]"},
        {"part limits the values", A_INSERT, Args().at(0, block("x")).at(1, block("1 2 3")).refine(PART, integer(2)),
         "index 2 [x]", "[1 2 x]"},
        {"dup of a run", A_INSERT, Args().at(0, block("")).at(1, block("a b")).refine(DUP, integer(2)), "index 4 []",
         "[a b a b]"},
        {"change of values", A_CHANGE, Args().at(0, block("1 2 3")).at(1, block("a b")), "index 2 [3]", "[a b 3]"},
        {"change part removes the rest", A_CHANGE, Args().at(0, block("1 2 3 4")).at(1, word("x")).refine(PART, integer(3)),
         "index 1 [4]", "[x 4]"},
        {"change only", A_CHANGE, Args().at(0, block("1 2 3")).at(1, block("a b")).flag(ONLY), "index 1 [2 3]",
         "[[a b] 2 3]"},
    });
}

// A series inserted into itself goes in as it stood before the insert.
TEST(Insert, IntoItself) {
    Value s = text("abc");
    Args a;
    a.at(0, s).at(1, s);
    set_index(a.cell[0], 1);
    series_insert(a.cell, A_INSERT);
    EXPECT_EQ(molded(s), "\"aabcbc\"");

    Value b = block("1 2 3");
    Args c;
    c.at(0, b).at(1, b);
    set_index(c.cell[0], 3);
    series_insert(c.cell, A_INSERT);
    EXPECT_EQ(molded(b), "[1 2 3 1 2 3]");

    Value d = block("1 2 3 4");
    Args e;
    e.at(0, d).at(1, d).refine(DUP, integer(2));
    set_index(e.cell[1], 2);
    series_insert(e.cell, A_CHANGE);
    EXPECT_EQ(molded(d), "[3 4 3 4]");
}

// change/part with a position in the value limits the value and replaces as
// without /part.
TEST(Insert, ChangePartOnTheValue) {
    Value v = text("XYZ");
    Value end = v;
    set_index(end, 2);
    Args a;
    a.at(0, text("abcde")).at(1, v).refine(PART, end);
    Value target = a.cell[0];
    series_insert(a.cell, A_CHANGE);
    EXPECT_EQ(molded(target), "\"XYcde\"");
}

}  // namespace
