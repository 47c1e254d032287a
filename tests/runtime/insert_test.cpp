/*
 * Checks series_insert by two outcomes of each call: the position it returns and what the series
 * holds afterwards. The table tests pass through run_rows, which keeps its own cell on the target
 * series, makes the call and molds that cell from the head. The later tests call series_insert
 * directly, to follow thousands of appends, a series that is both source and target, and
 * collections during the insert. Tests whose cells live just on the C++ stack take a GcHold first;
 * the torture test saves its values as roots instead, because there the collector has to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/series_edit.h"
#include "support/series_args.h"
#include "support/torture.h"

namespace {

using namespace series_args;

// insert and change cells: 0 series, 1 value, 2 /part 3 range, 4 /only, 5 /dup 6 count.
enum { PART = 2, ONLY = 4, DUP = 5 };

// The answer holds the text of the returned value, with a zero-based "index N" in front when it is
// not at the head, or "error N" when the call raises. So index 2 "abc" means that two units now
// stand before the returned position.
struct Row {
    const char* name;
    int action;
    Args args;
    const char* answer;  // the result
    const char* series;  // the whole series afterwards
};

// The rows come by value because series_insert gets the cells themselves, not a const copy, and
// may write to them.
void run_rows(std::vector<Row> rows) {
    for (Row& r : rows) {
        // This copy refers to the same series as cell 0, so it shows the edit afterwards. Set to
        // the head, it also shows the units before the insert position, which the returned value
        // leaves out.
        Value target = r.args.cell[0];
        set_index(target, 0);
        EXPECT_EQ(outcome([&] { return series_insert(r.args.cell, r.action); }), r.answer) << r.name;
        EXPECT_EQ(molded(target), r.series) << r.name;
    }
}

// The returned index stands just after what went in. With a dup count of 2.9 the count becomes 2,
// so "ab" goes in twice and the index is 4. With change, /part gives the number of old units that
// go: for "abcde", "XYZ" and part 1 the length becomes 5 - 1 + 3 = 7 and the index 3. Without
// /part as many units go as come in, so "X" with dup 3 takes the place of "abc".
TEST(Insert, StringCases) {
    const GcHold hold;  // the cells built here are held by no root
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

// In a block the index counts values. A block as the value is spliced, so [1 2] moves the index by
// 2; with /only it counts as one value and moves it by 1. The same holds for change: with /only
// one old value makes room for the nested block, and 2 and 3 stay.
TEST(Insert, BlockCases) {
    const GcHold hold;  // the cells built here are held by no root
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

// The inserts that need no key (one value at a block, a char or another
// series' text at a string) beside those that still do.
TEST(Insert, PlainCases) {
    const GcHold hold;  // the cells built here are held by no root
    Value binary = text("ab", 2, T_BINARY);
    // Copying a Value copies the cell and not the bytes, so these two cells name one series: one
    // at its tail, the other at its head. Two calls of text would give two separate series, and
    // the case of a string inserted at its own tail would test nothing special.
    Value itself = text("ab", 2);
    Value whole = itself;
    set_index(whole, 0);
    Args into_itself;
    into_itself.at(0, itself).at(1, whole);
    run_rows({
        {"a char at a string's tail", A_INSERT, Args().at(0, text("ab", 2)).at(1, character('c')), "index 3 \"\"",
         "\"abc\""},
        {"a string at a string's tail", A_INSERT, Args().at(0, text("ab", 2)).at(1, text("cd")), "index 4 \"\"",
         "\"abcd\""},
        {"a string from its index", A_INSERT, Args().at(0, text("ab", 2)).at(1, text("xyz", 1)), "index 4 \"\"",
         "\"abyz\""},
        {"an empty string inserts nothing", A_INSERT, Args().at(0, text("ab", 2)).at(1, text("")), "index 2 \"\"",
         "\"ab\""},
        {"a char in the middle of a string", A_INSERT, Args().at(0, text("ad", 1)).at(1, character('b')),
         "index 2 \"d\"", "\"abd\""},
        {"an integer at a string's tail is formed", A_INSERT, Args().at(0, text("a", 1)).at(1, integer(-7)),
         "index 3 \"\"", "\"a-7\""},
        {"a block at a string's tail is formed", A_INSERT, Args().at(0, text("a", 1)).at(1, block("b 1")),
         "index 3 \"\"", "\"ab1\""},
        {"a tag at a string's tail keeps its brackets", A_INSERT, Args().at(0, text("a", 1)).at(1, text("b", 0, T_TAG)),
         "index 4 \"\"", "\"a<b>\""},
        {"a char into a binary is its byte", A_INSERT, Args().at(0, binary).at(1, character('c')), "index 3 #{}",
         "#{616263}"},
        {"a string at its own tail", A_INSERT, into_itself, "index 4 \"\"", "\"abab\""},
        {"one value at a block's tail", A_INSERT, Args().at(0, block("1 2", 2)).at(1, integer(3)), "index 3 []",
         "[1 2 3]"},
        {"a string at a block's tail is one value", A_INSERT, Args().at(0, block("1", 1)).at(1, text("s")),
         "index 2 []", "[1 \"s\"]"},
        {"a block at a block's tail splices", A_INSERT, Args().at(0, block("1", 1)).at(1, block("2 3")), "index 3 []",
         "[1 2 3]"},
        {"only keeps a block whole at the tail", A_INSERT, Args().at(0, block("1", 1)).at(1, block("2 3")).flag(ONLY),
         "index 2 []", "[1 [2 3]]"},
        {"one value in the middle of a block", A_INSERT, Args().at(0, block("1 3", 1)).at(1, integer(2)),
         "index 2 [3]", "[1 2 3]"},
        {"part at the tail still limits the value", A_INSERT,
         Args().at(0, text("a", 1)).at(1, text("bcd")).refine(PART, integer(1)), "index 2 \"\"", "\"ab\""},
        {"dup at the tail still repeats", A_INSERT, Args().at(0, block("1", 1)).at(1, integer(2)).refine(DUP, integer(2)),
         "index 3 []", "[1 2 2]"},
    });
}

// Appends one at a time through pool units and heap blocks: every step keeps
// the terminator, the contents match, and growth is geometric.
TEST(Insert, AppendsThroughExpansions) {
    const GcHold hold;  // the cells built here are held by no root
    struct Case {
        const char* name;
        Value series;
        Value value;
        std::string unit;  // what one insert adds, molded inside the series
    } cases[] = {
        {"chars into a string", text(""), character('x'), "x"},
        {"strings into a string", text(""), text("xyz"), "xyz"},
        {"integers into a block", block(""), integer(5), "5"},
    };
    for (Case& c : cases) {
        Value series = c.series;
        // The counter belongs to the whole process, so only its growth during this case can be
        // judged.
        const uint32_t expansions = mem.expansion_count;
        for (int i = 0; i < 3000; i++) {
            Args a;
            a.at(0, series).at(1, c.value);
            // The result is copied back as the next target. It stands after the unit just added,
            // so each insert starts at the tail; an insert that returned any other position would
            // fail the index check below.
            series = *series_insert(a.cell, A_INSERT);
            const Series* s = series_of(series);
            ASSERT_EQ(index_of(series), s->tail) << c.name << " at insert " << i;
            // Blocks end in a T_END cell and strings in a zero byte, both at the tail and outside
            // the counted length. An ASSERT leaves the test at the first bad insert, so one fault
            // does not give thousands of messages.
            const bool terminated = is_block_type(series.type) ? block_at(s, s->tail)->type == T_END : s->data[s->tail] == 0;
            ASSERT_TRUE(terminated) << c.name << " at insert " << i;
        }
        // Doubling from the smallest unit reaches these sizes in at most 12
        // steps; growing by one 16-byte pool unit at a time takes 19 or more.
        EXPECT_LE(mem.expansion_count - expansions, 12u) << c.name;
        const Series* s = series_of(series);
        std::string expected;
        std::string got;
        for (uint32_t i = 0; i < 3000; i++) {
            expected += c.unit;
            // Block cells are molded one at a time, so neither brackets nor spaces get into the
            // text and it can be compared with 3,000 plain repeats.
            if (is_block_type(series.type)) got += molded(*block_at(s, i));
        }
        if (!is_block_type(series.type)) got.assign(reinterpret_cast<const char*>(s->data), s->tail);
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure message short; the strings here are up to
        // 9,000 characters long.
        EXPECT_TRUE(got == expected) << c.name << ": the appended units differ";
    }
}

// A series inserted into itself goes in as it stood before the insert.
TEST(Insert, IntoItself) {
    const GcHold hold;  // the cells built here are held by no root
    Value s = text("abc");
    Args a;
    a.at(0, s).at(1, s);
    // Only the target moves to index 1; the value cell stays at the head. The result is "a", then
    // the whole "abc", then "bc". Once a gap is opened at index 1 the source bytes are split
    // around it, so a copy taken from the series at that point would be wrong.
    set_index(a.cell[0], 1);
    series_insert(a.cell, A_INSERT);
    EXPECT_EQ(molded(s), "\"aabcbc\"");

    Value b = block("1 2 3");
    Args c;
    c.at(0, b).at(1, b);
    // Index 3 is the tail of the three values. The series has to take in its own cells while it
    // may be growing, which can move the cells being read.
    set_index(c.cell[0], 3);
    series_insert(c.cell, A_INSERT);
    EXPECT_EQ(molded(b), "[1 2 3 1 2 3]");

    Value d = block("1 2 3 4");
    Args e;
    e.at(0, d).at(1, d).refine(DUP, integer(2));
    // The value starts at index 2, so it is the run 3 4. Twice that makes four values, which
    // overwrite all four old ones, the source run among them.
    set_index(e.cell[1], 2);
    series_insert(e.cell, A_CHANGE);
    EXPECT_EQ(molded(d), "[3 4 3 4]");
}

// change/part with a position in the value limits the value and replaces as
// without /part.
TEST(Insert, ChangePartOnTheValue) {
    const GcHold hold;  // the cells built here are held by no root
    Value v = text("XYZ");
    Value end = v;
    // The end shares the series of the value, two units on, so as a /part argument it measures the
    // value: "XY" goes in. As the count does not apply to the target, two old units go, as in a
    // plain change, and "cde" stays.
    set_index(end, 2);
    Args a;
    a.at(0, text("abcde")).at(1, v).refine(PART, end);
    Value target = a.cell[0];
    series_insert(a.cell, A_CHANGE);
    EXPECT_EQ(molded(target), "\"XYcde\"");
}

}  // namespace

namespace {

// Formed keys and grown series with a collection at every allocation.
TEST(Insert, UnderTorture) {
    // No GcHold here: it would keep the collector off. The two saved values are what holds the
    // series, as the cells in Args are on the C++ stack.
    Value s = text("ab");
    Value values = block("x \"y\" [1 2] 3");
    save_value(s);
    save_value(values);
    {
        // Torture mode ends with this scope, so it covers the insert and the argument cells but
        // not the checks below.
        TortureMode torture;
        Args a;
        a.at(0, s).at(1, values).refine(DUP, integer(40));
        series_insert(a.cell, A_INSERT);
    }
    // The series is looked up again after the insert, which had to grow it from 2 bytes to 242.
    // One round forms to xy1 23, six characters: the nested block keeps the space between its own
    // values, while the outer values are joined without one.
    const Series* out = series_of(s);
    std::string expected;
    for (int i = 0; i < 40; i++) expected += "xy1 23";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->data), out->tail), expected + "ab");
    // Takes off the two values saved above, so the protect stack is left as deep as it was found.
    restore_protect_depth(protect_depth() - 2);
}

}  // namespace
