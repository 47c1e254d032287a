/*
 * Tests series_sort, called directly with an array of argument cells that stands for the series
 * and its refinements. A table covers each refinement and its errors; the SortStable tests then
 * sort many records of a key and a serial number and compare the serials with what
 * std::stable_sort gives. The remaining tests use script functions as comparators, including ones
 * that return a wrong type or change the series. The sort works in place, so the tests look at the
 * block they passed in. Values made here must be held against the collector, by a GcHold or by
 * save_value, and each save_value is paired with a lowering of the protect depth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/series_edit.h"
#include "support/eval_world.h"
#include "support/series_args.h"
#include "support/torture.h"

namespace {

using namespace series_args;

// sort cells: 0 series, 1 /case, 2 /skip 3 size, 4 /compare 5 comparator,
// 6 /part 7 length, 8 /all, 9 /reverse.
enum { CASE = 1, SKIP = 2, COMPARE = 4, PART = 6, ALL = 8, REVERSE = 9 };

// One call of the sort. `args` holds the cells as the enum above numbers them.
struct Row {
    const char* name;
    Args args;
    const char* expected;  // the whole series afterwards, or the error
};

// Sorts and molds the series from its head, even when the sort starts later: for `3 2 1` from
// index 1 the result is [3 1 2], which shows that the 3 before the index stayed. The head is a
// copy of the cell, so the argument keeps its own index.
std::string sorted(Args a) {
    Value head = a.cell[0];
    set_index(head, 0);
    const std::string got = outcome([&] { return series_sort(a.cell); });
    return got.rfind("error", 0) == 0 ? got : molded(head);
}

TEST(Sort, Cases) {
    const GcHold hold;  // the cells built here are held by no root
    // Two error codes recur: 305 for an argument that is not acceptable in itself, such as a size
    // of 0, and 315 for a reach outside the data, such as a part of 4 in three units. A field past
    // the record gives 305 when it is a plain integer but 315 inside a spec block. In the spec `1
    // reverse 2` the word applies to field 2 only, so [1 b] comes before [1 a] while [0 c] still
    // leads.
    const Row rows[] = {
        {"integers", Args().at(0, block("3 1 2")), "[1 2 3]"},
        {"reverse", Args().at(0, block("1 3 2")).flag(REVERSE), "[3 2 1]"},
        {"large integers by value", Args().at(0, block("2000000000 -2000000000 0")), "[-2000000000 0 2000000000]"},
        {"equal strings keep their order", Args().at(0, block("\"b\" \"A\" \"a\"")), "[\"A\" \"a\" \"b\"]"},
        {"case orders capitals first", Args().at(0, block("\"a\" \"B\" \"A\"")).flag(CASE), "[\"A\" \"B\" \"a\"]"},
        {"records", Args().at(0, block("b 2 a 1")).refine(SKIP, integer(2)), "[a 1 b 2]"},
        {"a size that does not divide", Args().at(0, block("1 2 3")).refine(SKIP, integer(2)), "error 305"},
        {"a size below one", Args().at(0, block("1 2 3")).refine(SKIP, integer(0)), "error 305"},
        {"records compare their first field only", Args().at(0, block("a 2 a 1")).refine(SKIP, integer(2)), "[a 2 a 1]"},
        {"all compares every field", Args().at(0, block("a 2 a 1")).refine(SKIP, integer(2)).flag(ALL), "[a 1 a 2]"},
        {"all counts only with skip", Args().at(0, block("2 1")).flag(ALL), "[1 2]"},
        {"compare by a field of blocks", Args().at(0, block("[2 a] [1 b]")).refine(COMPARE, integer(1)), "[[1 b] [2 a]]"},
        {"compare by the second field", Args().at(0, block("[1 b] [2 a]")).refine(COMPARE, integer(2)), "[[2 a] [1 b]]"},
        {"compare elements must be blocks", Args().at(0, block("[1] 2")).refine(COMPARE, integer(1)), "error 305"},
        {"compare elements must be long enough", Args().at(0, block("[1 2] [3]")).refine(COMPARE, integer(2)),
         "error 315"},
        {"compare offset below one", Args().at(0, block("[1] [2]")).refine(COMPARE, integer(0)), "error 305"},
        {"compare offset in a record", Args().at(0, block("b 2 a 1")).refine(SKIP, integer(2)).refine(COMPARE, integer(2)),
         "[a 1 b 2]"},
        {"compare offset past the record", Args().at(0, block("b 2 a 1")).refine(SKIP, integer(2)).refine(COMPARE, integer(3)),
         "error 305"},
        {"compare spec of fields", Args().at(0, block("[1 b] [1 a] [0 c]")).refine(COMPARE, block("1 2")),
         "[[0 c] [1 a] [1 b]]"},
        {"compare spec reverse", Args().at(0, block("[1 b] [1 a] [0 c]")).refine(COMPARE, block("1 reverse 2")),
         "[[0 c] [1 b] [1 a]]"},
        {"compare spec to", Args().at(0, block("x 1 2 x 1 1")).refine(SKIP, integer(3)).refine(COMPARE, block("1 to 3")),
         "[x 1 1 x 1 2]"},
        {"compare spec all", Args().at(0, block("x 1 2 x 1 1")).refine(SKIP, integer(3)).refine(COMPARE, block("all")),
         "[x 1 1 x 1 2]"},
        {"compare spec with top-level reverse", Args().at(0, block("[1] [3] [2]")).refine(COMPARE, block("1")).flag(REVERSE),
         "[[3] [2] [1]]"},
        {"compare spec field past the record",
         Args().at(0, block("b 2 a 1")).refine(SKIP, integer(2)).refine(COMPARE, block("3")), "error 315"},
        {"compare spec of something else", Args().at(0, block("[1] [2]")).refine(COMPARE, block("\"x\"")), "error 305"},
        {"compare spec case", Args().at(0, block("[\"a\"] [\"B\"] [\"A\"]")).refine(COMPARE, block("case 1")),
         "[[\"A\"] [\"B\"] [\"a\"]]"},
        {"compare of another datatype", Args().at(0, block("1 2")).refine(COMPARE, text("x")), "error 305"},
        {"part sorts the first units", Args().at(0, block("3 2 1")).refine(PART, integer(2)), "[2 3 1]"},
        {"part negative", Args().at(0, block("3 2 1")).refine(PART, integer(-1)), "error 305"},
        {"part past the tail", Args().at(0, block("3 2 1")).refine(PART, integer(4)), "error 315"},
        {"from the index", Args().at(0, block("3 2 1", 1)), "[3 1 2]"},
        {"one unit is left as it is", Args().at(0, block("1")).refine(SKIP, integer(2)), "[1]"},
        {"a string", Args().at(0, text("cbaCBA")), "\"aAbBcC\""},
        {"a string with case", Args().at(0, text("cbaCBA")).flag(CASE), "\"ABCabc\""},
        {"string records", Args().at(0, text("b2a1c0")).refine(SKIP, integer(2)), "\"a1b2c0\""},
        {"string records by their second unit",
         Args().at(0, text("b2a1c0")).refine(SKIP, integer(2)).refine(COMPARE, integer(2)), "\"c0a1b2\""},
        {"strings cannot be compared by element", Args().at(0, text("ba")).refine(COMPARE, integer(1)), "error 305"},
    };
    for (const Row& r : rows) EXPECT_EQ(sorted(r.args), r.expected) << r.name;
}

// Records [key serial] with many equal keys, as a block and as the
// expected order of a stable sort.
struct Records {
    // Key and serial of each record in the order they were made. The sort changes `block` but not
    // this list, so the expected order can be worked out afterwards.
    std::vector<std::pair<int, int>> pairs;
    Value block;
};

// Keys are integers, or with `words` the words k0, k1 ... (which order as their numbers while below 10).
Records make_records(int count, int keys, unsigned seed, bool words = false) {
    std::mt19937 random(seed);
    Records r;
    std::vector<Value> cells;
    for (int i = 0; i < count; i++) {
        const int key = static_cast<int>(random() % keys);
        // The serial is the position before sorting, which tells records with equal keys apart.
        r.pairs.emplace_back(key, i);
        cells.push_back(words ? word(("k" + std::to_string(key)).c_str()) : integer(key));
        cells.push_back(integer(i));
    }
    set_series(r.block, T_BLOCK, series_id(make_block(cells.data(), static_cast<uint32_t>(cells.size()))));
    return r;
}

// Reads the second field of each record, so the block must consist of pairs: [5 1 5 0] gives "1 0
// ".
std::string serials(const Value& block) {
    std::string out;
    const Series* s = series_of(block);
    for (uint32_t i = 1; i < s->tail; i += 2) out += std::to_string(as_integer(*block_at(s, i))) + " ";
    return out;
}

std::string expected_serials(std::vector<std::pair<int, int>> pairs, bool reverse) {
    // Reverse swaps the comparison instead of turning the result round, so equal keys keep their
    // order in both directions. For the pairs (1,0) (0,1) (1,2) the reverse order is "0 2 1 ",
    // where a turned list would give "2 0 1 ".
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const auto& a, const auto& b) { return reverse ? a.first > b.first : a.first < b.first; });
    std::string out;
    for (const auto& p : pairs) out += std::to_string(p.second) + " ";
    return out;
}

class SortStable : public test_support::EvalWorld {};

TEST_F(SortStable, EqualKeysKeepTheirOrder) {
    const GcHold hold;  // the cells built here are held by no root
    // This comparator answers with a number whose sign gives the order and whose zero means equal.
    const Value by_difference = run("func [a b] [a - b]");
    ASSERT_EQ(by_difference.type, T_FUNCTION);
    // Stays protected through all the ways and is released by the last statement of the test.
    save_value(by_difference);
    struct Way {
        const char* name;
        bool reverse;
        int compare;  // 0 none, 1 integer 1, 2 spec [1], 3 the function
        bool words = false;
    };
    const Way ways[] = {
        {"skip", false, 0},          {"skip reverse", true, 0},           {"compare 1", false, 1},
        {"compare 1 reverse", true, 1}, {"spec", false, 2},                {"spec reverse", true, 2},
        {"function", false, 3},      {"function reverse", true, 3},
        {"word keys", false, 0, true}, {"word keys reverse", true, 0, true},
    };
    for (const Way& w : ways) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            // Seed 1 makes only 7 records, seeds 2 and 3 make 500; seed 3 has just two keys, so
            // there are long runs of equal ones.
            Records r = make_records(seed == 1 ? 7 : 500, seed == 3 ? 2 : 6, seed, w.words);
            save_value(r.block);
            Args a;
            a.at(0, r.block).refine(SKIP, integer(2)).flag(REVERSE, w.reverse);
            if (w.compare == 1) a.refine(COMPARE, integer(1));
            if (w.compare == 2) a.refine(COMPARE, block("1"));
            // The comparator gets only the keys here, as /all is not set, so `a - b` works on
            // integers.
            if (w.compare == 3) a.refine(COMPARE, by_difference);
            series_sort(a.cell);
            EXPECT_EQ(serials(r.block), expected_serials(r.pairs, w.reverse)) << w.name << ", seed " << seed;
            // Releases the record block of this round and leaves the comparator below it
            // protected.
            restore_protect_depth(protect_depth() - 1);
        }
    }
    restore_protect_depth(protect_depth() - 1);
}

// Integer keys of every spread, so that each byte of a key decides some
// order (and a byte that all keys share is skipped): negative and positive,
// wide and narrow, equal in their low byte, all equal.
TEST_F(SortStable, IntegerKeysOfEverySpread) {
    const GcHold hold;  // the cells built here are held by no root
    struct Spread {
        const char* name;
        int (*key)(std::mt19937& random);
    };
    // 'Around zero' gives -1000 to 1000. The multiples of 256 are shifted by -5000 and run to
    // 4984, so their low byte is the same in all keys and the sign still varies. With one key the
    // expected result is the input order, in reverse too.
    const Spread spreads[] = {
        {"the whole range", [](std::mt19937& r) { return static_cast<int>(r()); }},
        {"around zero", [](std::mt19937& r) { return static_cast<int>(r() % 2001) - 1000; }},
        {"multiples of 256", [](std::mt19937& r) { return static_cast<int>(r() % 40) * 256 - 5000; }},
        {"one key", [](std::mt19937&) { return -7; }},
    };
    for (const Spread& spread : spreads) {
        for (const bool reverse : {false, true}) {
            // Seeded anew for each direction, so both sort the same records.
            std::mt19937 random(11);
            Records r;
            std::vector<Value> cells;
            for (int i = 0; i < 3000; i++) {
                const int key = spread.key(random);
                r.pairs.emplace_back(key, i);
                cells.push_back(integer(key));
                cells.push_back(integer(i));
            }
            set_series(r.block, T_BLOCK, series_id(make_block(cells.data(), static_cast<uint32_t>(cells.size()))));
            Args a;
            a.at(0, r.block).refine(SKIP, integer(2)).flag(REVERSE, reverse);
            series_sort(a.cell);
            EXPECT_EQ(serials(r.block), expected_serials(r.pairs, reverse)) << spread.name << (reverse ? ", reverse" : "");
        }
    }
}

// Text keys of every shape against a stable sort by compare_values: texts
// that share their first eight bytes and differ later, that are prefixes of
// each other, that differ in case, hold zero or high bytes, or start past
// their head; of one datatype, and mixed (where datatypes order first).
TEST_F(SortStable, TextKeysOfEveryShape) {
    const GcHold hold;  // the cells built here are held by no root
    // The characters [, _ and ` lie between the capitals and the small letters in ASCII. Their
    // place relative to letters therefore depends on which way case is folded, and the sort has to
    // agree with compare_values on it.
    const char* const pool[] = {"", "a", "A", "ab", "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgha", "abcdefgh\xE9",
                                "abcdefgh\xC9", "abcdefghIJ", "abcdefghij", "abc", "abd", "\xFF", "zz", "Zz", "aaaaaaaaaaaaaaaaab",
                                "aaaaaaaaaaaaaaaaaa", "[", "_", "`"};
    struct Shape {
        const char* name;
        bool is_case, reverse, mixed, zero_bytes, offset;
    };
    const Shape shapes[] = {
        {"without case", false, false, false, false, false},
        {"with case", true, false, false, false, false},
        {"reverse", false, true, false, false, false},
        {"reverse with case", true, true, false, false, false},
        {"zero bytes", false, false, false, true, false},
        {"from an index", false, false, false, false, true},
        {"string! and file! mixed", false, false, true, false, false},
    };
    for (const Shape& shape : shapes) {
        std::mt19937 random(145);
        std::vector<std::pair<Value, int>> keys;
        std::vector<Value> cells;
        for (int i = 0; i < 2000; i++) {
            std::string t = pool[random() % std::size(pool)];
            // The zero may land anywhere, including before the first character and after the last.
            // This is why the length is passed to set_string explicitly.
            if (shape.zero_bytes && random() % 2) t.insert(random() % (t.size() + 1), 1, '\0');
            const uint32_t skipped = shape.offset ? 1 + random() % 3 : 0;
            // Puts one to three extra characters before the key and moves the index past them. A
            // sort that read from the head would compare these and give another order.
            t.insert(0, skipped, 'q');
            Value v;
            set_string(&v, t.data(), static_cast<uint32_t>(t.size()));
            set_index(v, skipped);
            // Changes the datatype of about a third of the keys and leaves their text as it is.
            if (shape.mixed && random() % 3 == 0) v.type = T_FILE;
            keys.emplace_back(v, i);
            cells.push_back(v);
            cells.push_back(integer(i));
        }
        Value b;
        set_series(b, T_BLOCK, series_id(make_block(cells.data(), static_cast<uint32_t>(cells.size()))));
        Args a;
        a.at(0, b).refine(SKIP, integer(2)).flag(CASE, shape.is_case).flag(REVERSE, shape.reverse);
        series_sort(a.cell);
        // The expected order comes from compare_values itself, so this test shows that the sort
        // agrees with that function, not that the function's own order is right.
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
            const int d = compare_values(x.first, y.first, shape.is_case);
            return shape.reverse ? d > 0 : d < 0;
        });
        std::string want;
        for (const auto& k : keys) want += std::to_string(k.second) + " ";
        EXPECT_EQ(serials(b), want) << shape.name;
    }
}

TEST_F(SortStable, FunctionComparators) {
    const GcHold hold;  // the cells built here are held by no root
    // A comparator may also answer with a logic value: true puts `a` first, so `a > b` sorts
    // downwards.
    const Value greater = run("func [a b] [a > b]");
    save_value(greater);
    Args a;
    Value b = block("1 2 3");
    a.at(0, b).refine(COMPARE, greater);
    series_sort(a.cell);
    EXPECT_EQ(molded(b), "[3 2 1]");

    // A function of three arguments is refused, since a comparison has only two values to give.
    const Value three = run("func [a b c] [a > b]");
    save_value(three);
    Args c;
    c.at(0, block("1 2")).refine(COMPARE, three);
    EXPECT_EQ(outcome([&] { return series_sort(c.cell); }), "error 305");

    // A string is neither a logic value nor a number, so the result cannot be read as an order.
    const Value odd = run("func [a b] [\"x\"]");
    save_value(odd);
    Args d;
    d.at(0, block("1 2")).refine(COMPARE, odd);
    EXPECT_EQ(outcome([&] { return series_sort(d.cell); }), "error 305");
    restore_protect_depth(protect_depth() - 3);
}

// Appends the block to itself, so that the sort meets a longer series after the comparator has
// run.
Value* grow_native(Value* args, Cursor&) {
    append_value(series_of(args[0]), args[0]);
    return true_value;
}

// A comparator that lengthens the series being sorted is refused, and the
// series keeps the values it had.
TEST_F(SortStable, ComparatorThatChangesTheSeries) {
    const GcHold hold;  // the cells built here are held by no root
    native("grow", "series", grow_native);
    Value target = block("3 1 2");
    set_global("target", target);
    // `grow` takes one argument, so the function's result is still that of `a > b`. The refusal
    // must then come from the change of the series and not from a bad result.
    const Value grows = run("func [a b] [grow target a > b]");
    save_value(grows);
    Args a;
    a.at(0, target).refine(COMPARE, grows);
    EXPECT_EQ(outcome([&] { return series_sort(a.cell); }), "error 305");
    // The series may now contain itself and be longer than three cells, so the first three are
    // checked one by one instead of being molded.
    const Series* s = series_of(target);
    ASSERT_GE(s->tail, 3u);
    EXPECT_EQ(as_integer(*block_at(s, 0)), 3);
    EXPECT_EQ(as_integer(*block_at(s, 1)), 1);
    EXPECT_EQ(as_integer(*block_at(s, 2)), 2);
    restore_protect_depth(protect_depth() - 1);
}

}  // namespace

namespace {

// Whole records handed to a function while the collector runs at every
// allocation: the record blocks and the permutation stay intact.
TEST_F(SortStable, WholeRecordsUnderTorture) {
    // With /all the function gets each record as a block, which is what makes `second a` possible.
    const Value by_second = run("func [a b] [(second a) - (second b)]");
    // There is no GcHold here because the collector is meant to run; the function and the block
    // are protected one by one instead.
    save_value(by_second);
    Value b = block("x 3 y 1 z 2 w 1");
    save_value(b);
    {
        // Lasts only for the sort: the scope ends before the result is molded.
        TortureMode torture;
        Args a;
        a.at(0, b).refine(SKIP, integer(2)).flag(ALL).refine(COMPARE, by_second);
        series_sort(a.cell);
    }
    // The records of `y` and `w` both have 1 as their second field and keep their order.
    EXPECT_EQ(molded(b), "[y 1 w 1 z 2 x 3]");
    restore_protect_depth(protect_depth() - 2);
}

}  // namespace
