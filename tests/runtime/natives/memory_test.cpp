/*
 * Calls the stats and recycle natives directly, with argument cells filled by hand, and reads the
 * answers and the runtime's own counters. The two helpers turn a list of refinement numbers into
 * the argument array; the tests then look at the answer block, at the counter in eval and at the
 * collector's fields in mem. These globals outlive a call, so the steps of the recycle test depend
 * on their order.
 */
#include "runtime/natives/memory.h"

#include <gtest/gtest.h>

#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// The stats refinements in spec order: pools types series frames recycle evals clear.
Value* stats(std::initializer_list<int> set) {
    Value args[7];
    // Each cell starts as none, meaning the refinement is not used; the numbers in set then turn
    // cells on, so {5, 6} is /evals with /clear.
    for (Value& a : args) set_none(a);
    for (int i : set) set_logic(args[i], true);
    Cursor none{nullptr, 0};
    return native_stats(args, none);
}

void recycle(std::initializer_list<int> set) {
    Value args[3];
    for (Value& a : args) set_none(a);
    for (int i : set) set_logic(args[i], true);
    Cursor none{nullptr, 0};
    native_recycle(args, none);
}

uint32_t length(const Value* v) { return series_of(*v)->tail; }
int32_t item(const Value* v, uint32_t i) { return as_integer(*block_at(series_of(*v), i)); }

TEST(StatsNative, AnswerShapes) {
    struct Case {
        const char* name;
        std::initializer_list<int> refinements;
        uint32_t length;
    } cases[] = {
        {"/pools: one block per pool", {0}, 23},
        {"/types: word and count per datatype", {1}, 108},
        {"/series", {2}, 7},
        {"/frames", {3}, 5},
        {"/recycle", {4}, 6},
        {"/evals", {5}, 3},
        {"the first refinement in spec order wins", {2, 1}, 108},
    };
    for (const Case& c : cases) {
        const Value* r = stats(c.refinements);
        ASSERT_EQ(r->type, T_BLOCK) << c.name;
        EXPECT_EQ(length(r), c.length) << c.name;
    }
    EXPECT_EQ(stats({})->type, T_INTEGER);
    EXPECT_GT(as_integer(*stats({})), 0);
}

TEST(StatsNative, TypesNameEachDatatype) {
    intern_datatype_words();
    const Value* r = stats({1});
    // Words and counts alternate in order of type number, so type t has its word at cell 2 * t and
    // its count right after; the 108 cells are 54 such pairs.
    const Value* first = block_at(series_of(*r), 2 * T_INTEGER);
    ASSERT_EQ(first->type, T_WORD);
    const Series* name = symbol_name(word_symbol(*first));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data), name->tail), "integer!");
}

TEST(StatsNative, EvalsClearAnswersCountsBeforeReset) {
    // Nothing is evaluated between this store and the call, so the first count must be exactly 41.
    eval.values_evaluated = 41;
    const Value* r = stats({5, 6});
    EXPECT_EQ(item(r, 0), 41);
    EXPECT_EQ(eval.values_evaluated, 0u);
}

TEST(RecycleNative, OffOnAndTorture) {
    // Collections are counted from here, since earlier code in the same process may have run the
    // collector.
    const uint32_t runs = mem.collections;
    recycle({0});
    EXPECT_FALSE(mem.gc_enabled);
    EXPECT_EQ(mem.collections, runs) << "/off does not collect";
    for (int i = 0; i < 1000; i++) make_series(4096, 1);
    EXPECT_EQ(mem.collections, runs) << "heavy allocation while off";
    recycle({});
    EXPECT_EQ(mem.collections, runs + 1) << "recycle collects even while off";
    recycle({1});
    EXPECT_TRUE(mem.gc_enabled);
    recycle({2});
    EXPECT_EQ(mem.ballast_limit, 0);
    make_bytes("t", 1);
    // The count has gone from runs + 1 to runs + 4 over three calls: recycle with /on, recycle
    // with /torture and the make_bytes allocation.
    EXPECT_EQ(mem.collections, runs + 4) << "torture collects at every allocation";
    recycle({});
    EXPECT_EQ(mem.ballast_limit, BALLAST_LIMIT) << "the next recycle ends torture mode";
}

}  // namespace
