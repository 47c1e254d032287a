/*
 * Checks the hash index that finds values in a block by position, and the upkeep that keeps it in
 * step with edits. A block value gets its index from make_hash_index; each edit then takes out,
 * shifts or enters positions, and an upkeep call that answers true asks for a rebuild. Edited
 * indexes are compared with a fresh rebuild through index_disagreement, and finds with a plain
 * scan or known positions. The tests that build blocks open a GcHold first, because nothing else
 * protects their series from a collection.
 */
#include "runtime/hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "support/block_builder.h"
#include "support/hash_view.h"
#include "support/words.h"

namespace {

using test_support::build_block;
using test_support::view_of;
using test_support::show;

Value string_value(const char* text) {
    Value v;
    set_string(&v, text, static_cast<uint32_t>(std::strlen(text)));
    return v;
}

Value tuple_value(std::initializer_list<uint8_t> parts) {
    Value v;
    const std::vector<uint8_t> p(parts);
    set_tuple(v, p.data(), static_cast<uint8_t>(p.size()));
    return v;
}

Value decimal_value(double d) {
    Value v;
    set_decimal(v, d);
    return v;
}

// The index covers what the block holds at this moment. Later writes reach it through the upkeep
// routines or a rebuild.
Value hash_of(Series* block) {
    Value h;
    set_series(h, T_BLOCK, series_id(block));
    make_hash_index(h);
    return h;
}

// Searches the whole block forwards, one cell per record. A key that isn't there gives the block's
// tail, which the tests use as their not-found value.
uint32_t find_in(const Value& h, const Value& key, bool is_case = false) {
    return hash_find(h, 0, series_of(h)->tail, &key, 1, is_case, false, 1);
}

TEST(HashIndex, TableSizeIsTheSmallest256TimesAPowerOfFourNotBelowTheCount) {
    // Each size is four times the one before: 256, 1024, 4096, 16384, 65536, 262144. 70000 is past
    // 65536 and so takes the last of these.
    const struct {
        uint32_t count, size;
    } rows[] = {{0, 256}, {1, 256}, {256, 256}, {257, 1024}, {1024, 1024}, {1025, 4096}, {70000, 262144}};
    for (const auto& r : rows) EXPECT_EQ(hash_index_size(r.count), r.size) << "count " << r.count;
}

// A find follows only the chain of the key's own slot, so two values that compare equal must hash
// to the same slot or one would never be found by the other.
TEST(HashIndex, ValuesThatCompareEqualShareASlot) {
    Value dated_utc, dated_east, plain_day, plain_day_with_zone;
    set_date(dated_utc, pack_date(31, 12, 1999), 23 * 3600);
    set_date(dated_east, pack_date(1, 1, 2000, 2), 0);  // midnight at +1:00 is 23:00 UTC the day before
    set_date(plain_day, pack_date(5, 3, 2001));
    // The zone counts half hours, so -10 is five hours west. Without a time there is no instant to
    // convert, and the day alone decides the slot.
    set_date(plain_day_with_zone, pack_date(5, 3, 2001, -10));
    Value char_lower, char_upper, minus_zero;
    set_char(char_lower, 'a');
    set_char(char_upper, 'A');
    // Differs from 0.0 in the sign bit although the two compare equal, so a hash of the raw bits
    // would part them.
    set_decimal(minus_zero, -0.0);
    const struct {
        const char* name;
        Value a, b;
    } rows[] = {
        {"strings differing in case", string_value("Hello"), string_value("hELLO")},
        {"words differing in case", test_support::word("Select"), test_support::word("SELECT")},
        {"characters differing in case", char_lower, char_upper},
        {"a tuple and its zero extension", tuple_value({1, 2, 3}), tuple_value({1, 2, 3, 0})},
        {"one instant in two zones", dated_utc, dated_east},
        {"a day without time in any zone", plain_day, plain_day_with_zone},
        {"zero and minus zero", decimal_value(0.0), minus_zero},
    };
    for (const auto& r : rows) EXPECT_EQ(hash_value(r.a, 1024), hash_value(r.b, 1024)) << r.name;
}

TEST(HashIndex, RoundDecimalsSpreadOverSlots) {
    std::vector<uint32_t> slots;
    // Small whole numbers stored as doubles have only zeros in their low bits, so a hash that
    // leaned on those bits would pile them all into a few slots.
    for (int i = 1; i <= 64; i++) slots.push_back(hash_value(decimal_value(i), 256));
    std::sort(slots.begin(), slots.end());
    // unique drops only neighbouring duplicates, hence the sort before it. The 64 values must
    // reach more than 32 different slots.
    EXPECT_GT(std::unique(slots.begin(), slots.end()) - slots.begin(), 32) << "whole numbers as decimals";
}

TEST(HashIndex, FindFollowsTheBlockRules) {
    GcHold hold;
    // The text gives positions 0 to 5: a, 1, b, 2, the string b and x. The two decimals follow at
    // 6 and 7, which makes the tail 8.
    Series* block = build_block("a 1 b 2 \"b\" x");
    // This sum differs from 0.3 in its last bits, yet the key 0.3 must find it at 6, so the hash
    // has to allow for the tolerance of the comparison.
    append_value(block, decimal_value(0.1 + 0.2));
    append_value(block, decimal_value(1.0));
    const Value h = hash_of(block);
    Value integer_type, number_type;
    // As a key, a datatype matches by type and not by value, so both type keys stop at the integer
    // in position 1.
    set_datatype(integer_type, T_INTEGER);
    set_datatype_range(number_type, T_NUMBER, T_INTEGER, T_DECIMAL);
    const struct {
        const char* name;
        Value key;
        bool is_case;
        uint32_t expected;  // 8 = not found
    } rows[] = {
        {"a word", test_support::word("B"), false, 2},
        {"a string without case", string_value("B"), false, 4},
        {"a string with case", string_value("B"), true, 8},
        {"a near-equal decimal", decimal_value(0.3), false, 6},
        {"a decimal does not find an integer", decimal_value(2.0), false, 8},
        {"a datatype finds a value of it", integer_type, false, 1},
        {"a pseudo-type finds a value in its range", number_type, false, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(find_in(h, r.key, r.is_case), r.expected) << r.name;
}

// Texts are hashed and compared eight bytes at a time with the letters
// folded at once: every length around a word's, letters at every place, and
// the bytes just outside the letters, which fold to nothing.
TEST(HashIndex, TextsMatchTheirCaseVariantsOnly) {
    // The pairs @ and `, [ and {, ] and }, and the two Latin-1 letters each differ by 0x20, just
    // as A and a do. Folding that merely set this bit, without checking for a letter, would make
    // them equal.
    const struct {
        const char* name;
        std::string stored, key;
        bool is_case, found;
    } rows[] = {
        {"one letter", "q", "Q", false, true},
        {"three letters", "Zzy", "zZY", false, true},
        {"seven, read in one short run", "seven77", "SEVEN77", false, true},
        {"eight, one word", "key12345", "KEY12345", false, true},
        {"nine, the last word overlapping", "nine99999", "NINE99999", false, true},
        {"two words and more", "abcdefghijklmnopq", "ABCDEFGHIJKLMNOPq", false, true},
        {"a letter differing past the first word", "abcdefghijklmnopq", "abcdefghijklmnopr", false, false},
        {"case kept", "Key", "key", true, false},
        {"case kept past a word", "abcdefghijK", "abcdefghijK", true, true},
        {"@ and `", "a@b", "a`b", false, false},
        {"[ and {", "x[y", "x{y", false, false},
        {"] and } past a word", "abcdefgh]", "abcdefgh}", false, false},
        {"Latin-1 letters keep their case", "\xE9t\xE9", "\xC9T\xC9", false, false},
        {"a longer text", "ab", "abb", false, false},
    };
    for (const auto& r : rows) {
        GcHold hold;
        Series* block = build_block("");
        Value stored;
        set_string(&stored, r.stored.data(), static_cast<uint32_t>(r.stored.size()));
        append_value(block, stored);
        const Value h = hash_of(block);
        Value key;
        set_string(&key, r.key.data(), static_cast<uint32_t>(r.key.size()));
        // The block holds a single cell, so a match is position 0 and a miss is the tail, 1.
        EXPECT_EQ(find_in(h, key, r.is_case), r.found ? 0u : 1u) << r.name;
    }
}

TEST(HashIndex, FindHonoursRecordSizeRangeAndDirection) {
    GcHold hold;
    // k stands at positions 0, 2, 5 and 6. Records of two counted from 0 look at 0, 2, 4 and 6;
    // counted from 1 they look at 1, 3, 5 and 7, so the first match there is 5.
    const Value h = hash_of(build_block("k 1 k 2 x k k 3"));
    const Value k = test_support::word("k");
    const struct {
        const char* name;
        uint32_t start, range, record;
        bool reverse;
        // A miss answers start plus range and not the block's tail: start 3 with range 1 gives 4.
        uint32_t expected;
    } rows[] = {
        {"forward takes the first", 0, 8, 1, false, 0},
        {"backward takes the last", 0, 8, 1, true, 6},
        {"records of two skip odd positions", 0, 8, 2, false, 0},
        {"records of two backwards", 0, 8, 2, true, 6},
        {"records count from the start", 1, 7, 2, false, 5},
        {"the range ends the search", 3, 2, 1, false, 5},
        {"a match past the range is not found", 3, 1, 1, false, 4},
        {"an empty range finds nothing", 4, 0, 1, false, 4},
    };
    for (const auto& r : rows)
        EXPECT_EQ(hash_find(h, r.start, r.range, &k, 1, false, r.reverse, r.record), r.expected) << r.name;
    Value keys[2] = {k, Value{}};
    set_integer(keys[1], 2);
    // The cells after a match must match too: the k at 0 is followed by 1 and is passed over, the
    // k at 2 is followed by 2.
    EXPECT_EQ(hash_find(h, 0, 8, keys, 2, false, false, 1), 2u) << "a key of two values";
}

// One step of edits through the upkeep routines, as the series engine does them.
struct Editor {
    Value hash;
    void insert(uint32_t at, const std::vector<Value>& values) {
        Series* s = series_of(hash);
        insert_series(s, at, values.data(), static_cast<uint32_t>(values.size()));
        // The entries from the insertion point on move up before the new cells are entered; the
        // other way round, the new positions would be moved as well. If the shift asks for a
        // rebuild, the enter is skipped, since the rebuild reads every cell anyway.
        if (hash_index_shift(hash, at, static_cast<int32_t>(values.size())) ||
            hash_index_enter(hash, at, static_cast<uint32_t>(values.size())))
            hash_index_rebuild(hash, 0);
    }
    // The entries are taken out while the cells still hold their values, because a cell's value
    // leads to its slot. Afterwards the positions behind the gap move down: removing 2 at 5 turns
    // 7 into 5.
    void remove(uint32_t at, uint32_t n) {
        const bool stale = hash_index_take_out(hash, at, n);
        remove_series(series_of(hash), at, n);
        if (hash_index_shift(hash, at + n, -static_cast<int32_t>(n)) || stale) hash_index_rebuild(hash, 0);
    }
    // The count of cells stays the same, so no shift is needed. The old values must be taken out
    // before the writes, and the new ones entered after.
    void overwrite(uint32_t at, const std::vector<Value>& values) {
        bool stale = hash_index_take_out(hash, at, static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); i++) *block_at(series_of(hash), at + static_cast<uint32_t>(i)) = values[i];
        // The |= runs the enter even when the take-out already asked for a rebuild, and keeps that
        // earlier request.
        stale |= hash_index_enter(hash, at, static_cast<uint32_t>(values.size()));
        if (stale) hash_index_rebuild(hash, 0);
    }
    // The cell is written before the index hears of it, so hash_index_update gets only the
    // position and must drop the old entry without seeing the old value.
    void poke(uint32_t at, const Value& v) {
        *block_at(series_of(hash), at) = v;
        if (hash_index_update(hash, at)) hash_index_rebuild(hash, 0);
    }
    uint32_t view_size() const { return hash_table_size(hash); }
};

// A small pool of values of many datatypes, with near and case variants.
std::vector<Value> value_pool() {
    std::vector<Value> pool;
    // Forty integers from -100 to 173 in steps of 7, enough different values to spread over the
    // slots.
    for (int i = 0; i < 40; i++) {
        Value v;
        set_integer(v, i * 7 - 100);
        pool.push_back(v);
    }
    // The case variants compare equal, so a find with one spelling may rightly stop at an earlier
    // cell with the other.
    for (const char* s : {"a", "A", "abc", "ABC", "", "zz"}) pool.push_back(string_value(s));
    for (const char* w : {"alpha", "ALPHA", "beta", "gamma"}) pool.push_back(test_support::word(w));
    // Holds pairs that are equal without having equal bits: 0.3 and 0.1 + 0.2, and the two zeros.
    for (double d : {0.1, 0.3, 0.1 + 0.2, 1.0, -0.0, 0.0, 2.5}) pool.push_back(decimal_value(d));
    pool.push_back(tuple_value({1, 2}));
    pool.push_back(tuple_value({1, 2, 0}));
    Value c;
    set_char(c, 'q');
    pool.push_back(c);
    set_char(c, 'Q');
    pool.push_back(c);
    Value l;
    set_logic(l, true);
    pool.push_back(l);
    set_logic(l, false);
    pool.push_back(l);
    Value n;
    set_none(n);
    pool.push_back(n);
    return pool;
}

// The plain scan that the index must agree with: the first cell of the same type that compares
// equal without case, or the tail. It doesn't model datatype keys, which match by type, so the
// pool has none.
uint32_t reference_find(const Series* block, const Value& key) {
    for (uint32_t q = 0; q < block->tail; q++) {
        const Value& cell = *block_at(block, q);
        if (cell.type == key.type && compare_values(cell, key, false) == 0) return q;
    }
    return block->tail;
}

TEST(HashIndex, RandomEditsKeepTheIndexEqualToARebuild) {
    GcHold hold;
    // The seed is fixed so that a failing step number comes up again on the next run.
    std::mt19937 rng(20261215);
    const std::vector<Value> pool = value_pool();
    auto any_value = [&] { return pool[rng() % pool.size()]; };
    auto values = [&](uint32_t n) {
        std::vector<Value> out;
        for (uint32_t i = 0; i < n; i++) out.push_back(any_value());
        return out;
    };
    Editor ed{hash_of(build_block(""))};
    for (int step = 0; step < 3000; step++) {
        const uint32_t tail = series_of(ed.hash)->tail;
        // May equal the tail, which makes an insert an append. The other edits need an existing
        // cell and so clamp it to tail - 1.
        const uint32_t at = tail ? rng() % (tail + 1) : 0;
        const int op = static_cast<int>(rng() % 10);
        std::string what;
        // A block of fewer than two cells always gets an insert, which also keeps the unsigned
        // tail - 1 in the other branches from wrapping at zero.
        if (op < 4 || tail < 2) {
            what = "insert";
            // In the first half, inserts add 3.5 cells on average in four of ten steps while
            // removals take about 3 in two of ten, so the block grows. In the second half inserts
            // average 1.5, and the size roughly holds.
            ed.insert(at, values(1 + rng() % (step < 1500 ? 6 : 2)));
        } else if (op < 6) {
            what = "remove";
            // Takes one to five cells but never more than lie from the position to the tail: with
            // tail 10 and position 8, at most 2.
            ed.remove(std::min(at, tail - 1), 1 + rng() % std::min(tail - std::min(at, tail - 1), 5u));
        } else if (op < 8) {
            what = "overwrite";
            const uint32_t p = std::min(at, tail - 1);
            ed.overwrite(p, values(1 + rng() % std::min(tail - p, 4u)));
        } else if (op < 9) {
            what = "poke";
            ed.poke(std::min(at, tail - 1), any_value());
        } else {
            what = "rebuild";
            hash_index_rebuild(ed.hash, 0);
        }
        // Checked after every step, so a failure names the edit that broke the index and not a
        // later one that stumbled on it.
        const std::string disagreement = test_support::index_disagreement(ed.hash);
        ASSERT_EQ(disagreement, "") << "step " << step << " after " << what;
        // The key may be missing from the block; then both finds must answer the tail.
        const Value key = any_value();
        ASSERT_EQ(find_in(ed.hash, key), reference_find(series_of(ed.hash), key))
            << "step " << step << ": find " << show(key);
    }
    EXPECT_GT(ed.view_size(), 256u) << "the table grew along the way";
}

// Pairs of a text and a count appended one at a time past several table
// sizes (the counts, all equal, share one long chain), then edited at the
// head and in the middle: the index equals a rebuild at every growth and
// after each edit, and every text is found where it sits.
TEST(HashIndex, GrowthAndMiddleEditsKeepEveryPosition) {
    GcHold hold;
    Editor ed{hash_of(build_block(""))};
    auto key = [](uint32_t i) { return string_value(("key" + std::to_string(i)).c_str()); };
    Value one;
    set_integer(one, 1);
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 5000; i += 2) {
        // i always equals the tail here, so each pair is appended, with its text on the even
        // position and the count on the odd one.
        ed.insert(i, {key(i), one});
        if (sizes.empty() || sizes.back() != ed.view_size()) {
            sizes.push_back(ed.view_size());
            ASSERT_EQ(test_support::index_disagreement(ed.hash), "") << "at " << i << " values";
        }
    }
    // A table of 256 grows when it reaches 512 values and one of 1024 at 2048. One of 4096 would
    // grow at 8192, which 5000 values never reach.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{256, 1024, 4096})) << "the table grew by four at twice its size";
    // The edits build on one another: from 5000 values the tail goes to 5003, 5005, 5003, 4999,
    // 5000 and 4999. Removing at 4999 therefore relies on the insert in the row before it. A count
    // of 0 marks the row that overwrites a cell in place.
    const struct {
        const char* name;
        bool insert;
        uint32_t at, count;
    } edits[] = {
        {"insert at the head", true, 0, 3},
        {"insert in the middle", true, 2500, 2},
        {"remove at the head", false, 0, 2},
        {"remove in the middle", false, 1700, 4},
        {"insert before the tail", true, 4999, 1},
        {"remove the last", false, 4999, 1},
        {"overwrite a count in the middle", false, 3001, 0},
    };
    // Far above the numbers used for the appended keys, so every text in the block stays unique
    // and has just one right position.
    uint32_t serial = 100000;
    for (const auto& e : edits) {
        if (e.insert) {
            std::vector<Value> values;
            for (uint32_t n = 0; n < e.count; n++) values.push_back(key(serial++));
            ed.insert(e.at, values);
        } else if (e.count) {
            ed.remove(e.at, e.count);
        } else {
            Value two;
            set_integer(two, 2);
            ed.poke(e.at, two);
        }
        ASSERT_EQ(test_support::index_disagreement(ed.hash), "") << e.name;
        const Series* block = series_of(ed.hash);
        for (uint32_t q = 0; q < block->tail; q++) {
            // Only the texts are looked up: the counts are nearly all equal, and a find for one
            // would answer the first of them, not q.
            if (block_at(block, q)->type == T_STRING) {
                ASSERT_EQ(find_in(ed.hash, *block_at(block, q)), q) << e.name << ": " << show(*block_at(block, q));
            }
        }
    }
}

// An append is entered without a shift, as the hash! dispatcher enters it:
// the index equals a rebuild across the growths, and an append past
// positions left unentered (an upkeep cut short) asks for a rebuild.
TEST(HashIndex, AppendsEnteredWithoutAShiftKeepEveryPosition) {
    GcHold hold;
    const Value h = hash_of(build_block(""));
    // Declared outside the loop because its last value, 1199, serves as a key afterwards.
    Value count;
    for (int32_t i = 0; i < 1200; i++) {
        set_integer(count, i);
        const Value pair[2] = {string_value(("key" + std::to_string(i)).c_str()), count};
        const uint32_t tail = series_of(h)->tail;
        insert_series(series_of(h), tail, pair, 2);
        // No cell lies behind an append, so there are no positions to shift. The 2400 cells pass
        // the growths at 512 and 2048 without a rebuild being asked for.
        ASSERT_FALSE(hash_index_enter(h, tail, 2)) << "append at " << tail;
    }
    ASSERT_EQ(test_support::index_disagreement(h), "");
    // Pair i starts at position 2 * i, so key700 is at 1400 and the last count at 2 * 1199 + 1 =
    // 2399.
    EXPECT_EQ(find_in(h, string_value("key700")), 1400u);
    EXPECT_EQ(find_in(h, count), 2399u);

    const Value skipped = string_value("skipped");
    insert_series(series_of(h), series_of(h)->tail, &skipped, 1);
    // Read again after the first insert: position 2400 is left unentered, and the enter below
    // starts at 2401.
    const uint32_t tail = series_of(h)->tail;
    insert_series(series_of(h), tail, &skipped, 1);
    EXPECT_TRUE(hash_index_enter(h, tail, 1)) << "a position between was never entered";
    hash_index_rebuild(h, 0);
    // Both skipped texts are equal, and the find answers the first of them.
    EXPECT_EQ(find_in(h, skipped), 2400u);
}

// A table grown by an enter takes the texts' kept hashes, but hashes the
// cells the enter was given afresh: one may still be entered under the text
// it held before it was written.
TEST(HashIndex, GrowthHashesTheCellsJustWrittenAfresh) {
    GcHold hold;
    const Value h = hash_of(build_block(""));
    Value count;
    set_integer(count, 1);
    // 255 pairs make 510 cells, one pair short of the 512 at which a table of 256 grows.
    for (int32_t i = 0; i < 255; i++) {
        const Value pair[2] = {string_value(("key" + std::to_string(i)).c_str()), count};
        const uint32_t tail = series_of(h)->tail;
        insert_series(series_of(h), tail, pair, 2);
        ASSERT_FALSE(hash_index_enter(h, tail, 2));
    }
    ASSERT_EQ(hash_table_size(h), 256u);
    const Value last[2] = {string_value("last"), count};
    insert_series(series_of(h), 510, last, 2);
    *block_at(series_of(h), 2) = string_value("changed");
    // The range runs from 2 to 511 and takes in both the overwritten cell, still entered as key1,
    // and the new pair. Reaching 512 values makes the table grow inside this call, so reusing the
    // kept hash of cell 2 would file it under its old text.
    EXPECT_FALSE(hash_index_enter(h, 2, 510)) << "the cells from 2 on, the changed one still entered";
    EXPECT_EQ(hash_table_size(h), 1024u) << "the table grew at twice its size";
    EXPECT_EQ(test_support::index_disagreement(h), "");
    EXPECT_EQ(find_in(h, string_value("changed")), 2u);
    // 512 is the tail, the answer for a miss.
    EXPECT_EQ(find_in(h, string_value("key1")), 512u) << "the text written over is found no more";
    EXPECT_EQ(find_in(h, string_value("last")), 510u);
    EXPECT_EQ(find_in(h, string_value("key254")), 508u) << "a kept text";
}

TEST(HashIndex, AStaleIndexAsksForARebuild) {
    GcHold hold;
    const Value h = hash_of(build_block("a b c"));
    *block_at(series_of(h), 1) = test_support::word("changed-behind-its-back");
    EXPECT_TRUE(hash_index_take_out(h, 1, 1)) << "the cell's slot no longer holds its position";
    hash_index_rebuild(h, 0);
    EXPECT_EQ(find_in(h, test_support::word("changed-behind-its-back")), 1u);
    // The rebuild reads the cells as they are now, so b is gone and its find answers the tail, 3.
    EXPECT_EQ(find_in(h, test_support::word("b")), 3u);
}

TEST(HashIndex, AnIndexLeftShortOfItsBlockIsRebuiltBeforeAFind) {
    GcHold hold;
    const Value h = hash_of(build_block("a b c"));
    const Value x = test_support::word("x");
    insert_series(series_of(h), 1, &x, 1);  // as an upkeep cut short would leave it
    // The block now has four cells and the index covers three. The find has to notice this and
    // rebuild first; otherwise x would be missed and c reported at its old position, 2.
    EXPECT_EQ(find_in(h, x), 1u);
    EXPECT_EQ(find_in(h, test_support::word("c")), 3u);
    EXPECT_EQ(test_support::index_disagreement(h), "");
}

TEST(HashIndex, SetNativesIndexRecordsOfABlock) {
    GcHold hold;
    Series* block = build_block("a 1 b 2");
    // This index belongs to no value, so the block is passed along with it to each call, and the
    // test frees it itself. With records of two, only positions 0 and 2 are entered.
    Series* index = build_hash_index(block, 2);
    // A copy and not a reference, because the append below may move the block's cells as it grows.
    const Value one = *block_at(block, 1);
    EXPECT_EQ(hash_index_find(index, block, 0, 4, &one, 1, false, false, 1), 4u) << "only record starts are entered";
    append_value(block, one);
    // Enters exactly the position it is given, so the 1 at position 4 can be found while the equal
    // 1 at position 1 stays unentered.
    hash_index_add(index, block, 4);
    EXPECT_EQ(hash_index_find(index, block, 0, 5, &one, 1, false, false, 1), 4u) << "an added position is found";
    free_hash_index(index);
}

}  // namespace
