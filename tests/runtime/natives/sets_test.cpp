// The set natives where a transcript cannot reach: large sets whose indexes
// grow and rebuild, hash! inputs, and results under a collection at every
// allocation.
#include "runtime/natives/sets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/hash_index.h"
#include "runtime/list_nodes.h"
#include "runtime/series_types.h"
#include "support/eval_world.h"
#include "support/molded_cases.h"
#include "support/torture.h"

namespace {

using namespace test_support;

// Makes a block of the integers from up to, but not including, to, with copies side by side: (0,
// 3, 2) gives 0 0 1 1 2 2. The caller must store the result before it allocates again, as nothing
// else refers to it.
Value integer_block(int32_t from, int32_t to, int32_t times = 1) {
    Value block;
    set_series(block, T_BLOCK, series_id(make_block(nullptr, 0)));
    // Only a local cell refers to the block while it grows, so a collection during an append could
    // free it; the hold lasts until the return.
    GcHold hold;
    for (int32_t n = from; n < to; n++) {
        Value v;
        set_integer(v, n);
        for (int32_t t = 0; t < times; t++) append_value(series_of(block), v);
    }
    return block;
}

std::vector<int32_t> integers_of(const Value& block) {
    std::vector<int32_t> out;
    const Series* s = series_of(block);
    // Starts at the cell's index, not at the head, so the comparison covers what the value itself
    // shows.
    for (uint32_t i = index_of(block); i < s->tail; i++) out.push_back(as_integer(*block_at(s, i)));
    return out;
}

std::vector<int32_t> range_of(int32_t from, int32_t to) {
    std::vector<int32_t> out;
    for (int32_t n = from; n < to; n++) out.push_back(n);
    return out;
}

class SetNatives : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        // The action next is dispatched by the datatype of its argument, so these types need an
        // entry before test code can use it. Each loop counts on the datatype numbers between its
        // two bounds being consecutive.
        for (int t = T_STRING; t <= T_TAG; t++) datatype_action_table[t] = series_type_dispatch;
        for (int t = T_BLOCK; t <= T_LIT_PATH; t++) datatype_action_table[t] = series_type_dispatch;
        datatype_action_table[T_LIST] = list_type_dispatch;
        const char* two_sets = "set1 set2 /case /skip size [integer!]";
        native("union", two_sets, native_union);
        native("intersect", two_sets, native_intersect);
        native("exclude", two_sets, native_exclude);
        native("difference", two_sets, native_difference);
        native("unique", "set /case /skip size [integer!]", native_unique);
        action("next", "series", A_NEXT);
    }
    // A global kept for the test: the value is stored before anything else allocates.
    void keep(const char* name, const Value& v) { set_global(name, v); }
};

constexpr int32_t LARGE = 3000;  // past several growths of a 256-slot table

TEST_F(SetNatives, LargeBlocksKeepEveryDistinctValueOnceInOrder) {
    keep("a", integer_block(0, LARGE));
    keep("b", integer_block(LARGE / 2, LARGE + LARGE / 2));
    // Each value stands twice in a row, 6000 cells in all, so union must also drop doubles that
    // lie within its first set.
    keep("twice", integer_block(0, LARGE, 2));
    // Difference gives what only a has, 0 to 1499, and then what only b has, 3000 to 4499; the
    // shared 1500 to 2999 fall out.
    std::vector<int32_t> difference = range_of(0, LARGE / 2);
    for (int32_t n = LARGE; n < LARGE + LARGE / 2; n++) difference.push_back(n);
    const struct {
        const char* code;
        std::vector<int32_t> expected;
    } table[] = {
        {"union a b", range_of(0, LARGE + LARGE / 2)},
        {"intersect a b", range_of(LARGE / 2, LARGE)},
        {"exclude a b", range_of(0, LARGE / 2)},
        {"difference a b", difference},
        {"unique twice", range_of(0, LARGE)},
        {"union twice a", range_of(0, LARGE)},
    };
    for (const auto& row : table) {
        const Value got = run(row.code);
        ASSERT_EQ(got.type, T_BLOCK) << row.code << " gave " << molded(got);
        EXPECT_EQ(integers_of(got), row.expected) << row.code;
    }
}

TEST_F(SetNatives, LargeStringsByRecords) {
    // Records "000" .. "999" twice over; with /skip 3 each record is one key.
    std::string text;
    for (int round = 0; round < 2; round++)
        for (int n = 0; n < 1000; n++) text += std::to_string(1000 + n).substr(1);
    Value s;
    set_series(s, T_STRING, series_id(make_bytes(text.data(), static_cast<uint32_t>(text.size()))));
    keep("s", s);
    // The 6000 bytes hold 2000 records, and the second thousand repeats the first, so the first
    // 3000 bytes must come back unchanged.
    const Value got = run("unique/skip s 3");
    ASSERT_EQ(got.type, T_STRING) << molded(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_at(series_of(got), 0)), series_of(got)->tail),
              text.substr(0, 3000));
    // Without /skip each character is a key of its own, and the digits first appear in rising
    // order, so ten characters remain.
    const Value single = run("unique s");
    EXPECT_EQ(molded(single), "\"0123456789\"");
}

TEST_F(SetNatives, HashInputsGiveAHashWhoseIndexFindsEveryValue) {
    Value h1 = integer_block(0, LARGE);
    make_hash_index(h1);
    // Stored after the index is made, because make_hash_index turns the cell itself into a hash!;
    // a global set earlier would hold the block.
    keep("h1", h1);
    // h2 runs from 1500 to 5999 and overlaps h1 from 1500 to 2999, so the union has 6000 values.
    Value h2 = integer_block(LARGE / 2, 2 * LARGE);
    make_hash_index(h2);
    keep("h2", h2);
    const Value got = run("union h1 h2");
    ASSERT_EQ(got.type, T_HASH) << molded(got);
    ASSERT_EQ(series_of(got)->tail, uint32_t{2 * LARGE});
    for (int32_t n = 0; n < 2 * LARGE; n++) {
        Value key;
        set_integer(key, n);
        // The union keeps the order of first appearance, so value n must be found at index n; a
        // stale or half-filled index would answer another position.
        ASSERT_EQ(hash_find(got, 0, series_of(got)->tail, &key, 1, false, false, 1), static_cast<uint32_t>(n))
            << "value " << n;
    }
}

TEST_F(SetNatives, MismatchedSetsRaiseExpectSet) {
    Value h;
    set_series(h, T_BLOCK, series_id(build_block("a")));
    // Without the index h would be a plain block, and intersecting it with [a] would be no
    // mismatch.
    make_hash_index(h);
    keep("h", h);
    const struct {
        const char* name;
        const char* code;
    } table[] = {
        {"a block and a string", "union [a] \"a\""},
        {"a hash and a block", "intersect h [a]"},
        {"a string and a block for unique's two passes", "exclude \"a\" [a]"},
    };
    for (const auto& row : table) EXPECT_EQ(raised(row.code), ERR_EXPECT_SET) << row.name;
}

// Runs the set natives with a collection at each allocation. The list and the hash are made
// beforehand and kept in globals, as the test code has no literal for them.
class SetNativesTorture : public SetNatives {
protected:
    void SetUp() override {
        SetNatives::SetUp();
        Value list;
        make_list_of(list, block_data(build_block("a b a c")), 4);
        keep("l", list);
        Value h;
        set_series(h, T_BLOCK, series_id(build_block("x 1 y 2 x 3")));
        make_hash_index(h);
        keep("h", h);
        // Comes last because the setup above holds fresh series in local cells only, and a
        // collection at that point could free them.
        torture.emplace();
    }
    void TearDown() override {
        // Torture ends before the base class takes the world down, the reverse of the order in
        // SetUp.
        torture.reset();
        SetNatives::TearDown();
    }
    // Optional, so that the mode begins and ends at chosen points of SetUp and TearDown and not
    // with the fixture object.
    std::optional<TortureMode> torture;
};

TEST_F(SetNativesTorture, ResultsSurviveACollectionAtEveryAllocation) {
    // In a block the first value of a record is its key. The union with /skip reads b c and d e
    // from the index, drops b 1 because b is already there, and adds f 2; the hash loses x 3 in
    // the same way. In a string the whole record counts: ab cd ab becomes abcd.
    check_molded_cases([this](const char* code) { return run(code); }, {
        {"union of blocks", "union [a b] [b c]", "[a b c]"},
        {"intersect of blocks", "intersect [a b] [b c]", "[b]"},
        {"exclude of blocks", "exclude [a b] [b c]", "[a]"},
        {"difference of blocks", "difference [a b] [b c]", "[a c]"},
        {"unique of a block", "unique [a b a]", "[a b]"},
        {"records copied from an index between records", "union/skip next [a b c d e] [b 1 f 2] 2",
         "[b c d e f 2]"},
        {"union of strings", "union \"ab\" \"bc\"", "\"abc\""},
        {"records of a string", "unique/skip \"abcdab\" 2", "\"abcd\""},
        {"a list", "unique l", "make list! [a b c]"},
        {"a hash", "unique/skip h 2", "make hash! [x 1 y 2]"},
    });
}

}  // namespace
