/*
 * Checks that a hash! behaves as a block! with the same cells while its index stays true to them.
 * The tests change a hash! through hash_type_dispatch, then compare the index with the cells by
 * index_disagreement and look keys up. One test grows an index across full and young collections.
 * The last applies the same random changes to a hash! and a block!, the block! serving as the
 * model for answers and contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/hash_index.h"
#include "runtime/series_types.h"
#include "support/hash_view.h"
#include "support/series_args.h"
#include "support/value_pool.h"

namespace {

using namespace series_args;

// Cells of the actions' frames, in the order of their specs.
enum { F_PART = 2, F_ONLY = 4, F_CASE = 5, F_SKIP = 9, F_TAIL = 12, F_LAST = 13, F_REVERSE = 14 };
// For insert and change. Remove and copy take their part in cell 1, which the rows below write as
// a plain number.
enum { E_PART = 2, E_ONLY = 4, E_DUP = 5 };
// For sort.
enum { S_PART = 6, S_REVERSE = 9 };

// Works on its own copy, so the caller's value keeps its index.
Value at_index(Value v, uint32_t i) {
    set_index(v, i);
    return v;
}

// What an action answered, alike for a hash! and a block!: a series result by
// its index, other results molded, errors by number.
std::string outcome_of(const std::function<Value*()>& call) {
    try {
        const Value r = *call();
        // The index alone says nothing of the contents; same_cells compares those separately.
        if (r.type == T_HASH || r.type == T_BLOCK) return "at " + std::to_string(index_of(r));
        return molded(r);
    } catch (const ScriptError& e) {
        return "error " + std::to_string(error_code(e.error));
    }
}

// Compares the whole series from the first cell, whatever index the values have, and describes the
// first difference; an empty answer means they agree. The lengths come first, so that the loop may
// read both series up to one tail.
std::string same_cells(const Value& hash, const Value& block) {
    const Series* h = series_of(hash);
    const Series* b = series_of(block);
    if (h->tail != b->tail) return "lengths " + std::to_string(h->tail) + " and " + std::to_string(b->tail);
    for (uint32_t i = 0; i < h->tail; i++)
        if (!same_cell(*block_at(h, i), *block_at(b, i)))
            return "at " + std::to_string(i) + ": " + molded(*block_at(h, i)) + " and " + molded(*block_at(b, i));
    return "";
}

TEST(Hash, SpecCasesThroughTheDispatcher) {
    GcHold hold;
    Value h = block("a 1 b 2");
    // Turns the block value into a hash! in place, so the lookups below go through its index.
    make_hash_index(h);
    auto select_word = [&](const char* w) {
        Args a;
        a.at(0, h).at(1, word(w));
        return molded(*hash_type_dispatch(a.cell, A_SELECT));
    };
    EXPECT_EQ(select_word("b"), "2");
    Args poke;
    // Cell 4 is the value after b, so the poke changes 2 to 3 without touching a key.
    poke.at(0, h).at(1, integer(4)).at(2, integer(3));
    hash_type_dispatch(poke.cell, A_POKE);
    EXPECT_EQ(select_word("b"), "3") << "after poke";
    Args remove;
    remove.at(0, h);
    // Removing at the head takes only a and moves the rest down: 1 b 3 remains, with b now at 1
    // instead of 2. The index entries have to follow.
    hash_type_dispatch(remove.cell, A_REMOVE);
    EXPECT_EQ(select_word("a"), "none") << "after remove";
    EXPECT_EQ(select_word("b"), "3") << "after remove";
    EXPECT_EQ(test_support::index_disagreement(h), "");
}

TEST(Hash, ResultsOfCopiesAndConversionsHaveIndexesOfTheirOwn) {
    GcHold hold;
    Value h = block("a 1 b 2");
    make_hash_index(h);
    const struct {
        const char* name;
        int action;
        Args args;
    } rows[] = {
        {"copy", A_COPY, Args().at(0, h)},
        {"copy/part", A_COPY, Args().at(0, h).refine(1, integer(3))},
        {"make from a hash!", A_MAKE, Args().at(0, datatype(T_HASH)).at(1, h)},
        {"to from a block!", A_TO, Args().at(0, datatype(T_HASH)).at(1, block("a 1 b 2"))},
        {"random", A_RANDOM, Args().at(0, h)},
    };
    // Each row is copied because the dispatcher takes a frame it can write to.
    for (auto r : rows) {
        const Value out = *hash_type_dispatch(r.args.cell, r.action);
        ASSERT_EQ(out.type, T_HASH) << r.name;
        // The third word holds the index. If two values shared it, changing the cells of one would
        // leave the index wrong for the other.
        EXPECT_NE(out.w3, h.w3) << r.name << ": a new index";
        EXPECT_EQ(test_support::index_disagreement(out), "") << r.name;
        Value key = word("a");
        // A search that finds nothing answers the tail, so a smaller result means found. The
        // position is left open because random shuffles the cells.
        EXPECT_LT(hash_find(out, 0, series_of(out)->tail, &key, 1, false, false, 1), series_of(out)->tail) << r.name;
    }
}

// An index that grows after a full collection made it old is written again
// and so looked at by the young collections: it must read as what it is,
// never as cells. Every value is found after each collection.
TEST(Hash, AnIndexWrittenAfterAFullCollectionSurvivesTheYoungOnes) {
    const uint32_t depth = protect_depth();
    Value h = block("");
    make_hash_index(h);
    // The hash! must survive the collections below; the depth taken above releases it at the end.
    save_value(h);
    auto append_texts = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; i++) {
            Args a;
            // Inserting at the tail appends, and the tail is read anew each time because it grows.
            a.at(0, at_index(h, series_of(h)->tail)).at(1, text(("key" + std::to_string(i)).c_str()));
            hash_type_dispatch(a.cell, A_INSERT);
        }
    };
    append_texts(0, 300);
    recycle_all_memory();
    for (uint32_t round = 1; round <= 4; round++) {
        // Round 1 adds key300 to key599 and round 4 ends at key1499, so the index outgrows the
        // size it had when it became old.
        append_texts(300 * round, 300 * (round + 1));
        recycle_memory();
        ASSERT_EQ(test_support::index_disagreement(h), "") << "round " << round;
        const Series* s = series_of(h);
        // The texts are all different, so a search for the one at q must answer exactly q. A step
        // of 37 samples the series.
        for (uint32_t q = 0; q < s->tail; q += 37)
            ASSERT_EQ(hash_find(h, 0, s->tail, block_at(s, q), 1, false, false, 1), q) << "round " << round;
    }
    restore_protect_depth(depth);
}

// 5,000 random changes on a hash! and on a block! of the same values: the
// answers and cells agree, the index equals a fresh rebuild after every
// change, and find and select agree for keys of every datatype.
TEST(Hash, RandomChangesAgreeWithABlock) {
    GcHold hold;
    // A fixed seed makes a run repeatable, so the step number in a failure leads back to the same
    // change.
    std::mt19937 rng(1143);
    const std::vector<Value> pool = test_support::value_pool();
    auto any = [&] { return pool[rng() % pool.size()]; };
    // Two times in three a single value; otherwise a block of one to three values, which insert
    // and change spread out unless told to take it whole.
    auto value = [&] {
        if (rng() % 3) return any();
        Value b = block("");
        for (uint32_t n = 1 + rng() % 3; n; n--) append_value(series_of(b), any());
        return b;
    };
    auto chance = [&](uint32_t in) { return rng() % in == 0; };

    Value hash = block("");
    make_hash_index(hash);
    Value plain = block("");
    std::map<int, int> done;  // actions that ran without an error, and finds that found
    uint32_t longest = 0;
    for (int step = 0; step < 5000; step++) {
        const uint32_t tail = series_of(plain)->tail;
        // The tail itself is a possible position, so changes at the end are tried too.
        const uint32_t i = rng() % (tail + 1);
        Args a;
        int action;
        uint32_t pick = rng() % 100;
        // Until step 2500 the picks 38 to 59, which are the removes and part of the changes,
        // become inserts: 60 picks in 100 then insert.
        if (step < 2500 && pick >= 38 && pick < 60) pick = 0;  // grow first, past the first table size
        if (pick < 38) {
            action = A_INSERT;
            a.at(1, value());
            if (chance(4)) a.refine(E_PART, integer(static_cast<int32_t>(rng() % 3)));
            if (chance(4)) a.flag(E_ONLY);
            if (chance(4)) a.refine(E_DUP, integer(static_cast<int32_t>(rng() % 4)));
        } else if (pick < 52) {
            action = A_REMOVE;
            // A part from -1 to 4 covers negative, zero and too long counts.
            if (chance(2)) a.refine(1, integer(static_cast<int32_t>(rng() % 6) - 1));
        } else if (pick < 70) {
            action = A_CHANGE;
            a.at(1, value());
            if (chance(3)) a.refine(E_PART, integer(static_cast<int32_t>(rng() % 5) - 1));
            if (chance(4)) a.flag(E_ONLY);
            if (chance(4)) a.refine(E_DUP, integer(static_cast<int32_t>(rng() % 3)));
        } else if (pick < 82) {
            action = A_POKE;
            // Offsets from -2 to 2 include ones out of range; the errors must then agree as well.
            a.at(1, integer(static_cast<int32_t>(rng() % 5) - 2)).at(2, any());
        } else if (pick < 98) {
            action = A_PATH;
            a.at(1, chance(3) ? integer(static_cast<int32_t>(1 + rng() % 3)) : any()).at(2, any());
            if (a.cell[1].type == T_DATATYPE || a.cell[1].type == T_UNSET) a.at(1, word("alpha"));
        } else if (pick < 99 && step % 2 == 0) {
            action = A_CLEAR;
        } else {
            action = A_SORT;
            if (chance(2)) a.flag(S_REVERSE);
            // At most the cells from i to the tail: with a tail of 10 and i at 7, the part is 0 to
            // 3. The added one also keeps the divisor from being zero.
            if (chance(2)) a.refine(S_PART, integer(static_cast<int32_t>(rng() % (tail - std::min(i, tail) + 1))));
        }
        // Each side gets its own copy of the frame, so neither action can disturb the other's
        // arguments.
        Args on_hash = a;
        on_hash.at(0, at_index(hash, i));
        Args on_block = a;
        on_block.at(0, at_index(plain, i));
        const std::string want = outcome_of([&] { return series_type_dispatch(on_block.cell, action); });
        const std::string got = outcome_of([&] { return hash_type_dispatch(on_hash.cell, action); });
        ASSERT_EQ(got, want) << "step " << step << ": action " << action << " at " << i;
        // Errors are compared but not counted, so the totals below tell how often an action really
        // ran.
        if (got.rfind("error", 0) != 0) done[action]++;
        longest = std::max(longest, series_of(plain)->tail);
        ASSERT_EQ(same_cells(hash, plain), "") << "step " << step << ": action " << action;
        ASSERT_EQ(test_support::index_disagreement(hash), "") << "step " << step << ": action " << action;

        // Lookups follow every change, so a stale index entry shows up at the step that caused it.
        for (int k = 0; k < 3; k++) {
            Args f;
            f.at(1, any());
            if (chance(4)) f.flag(F_CASE);
            if (chance(5)) f.refine(F_SKIP, integer(2));
            if (chance(5)) f.refine(F_PART, integer(static_cast<int32_t>(rng() % 8)));
            const int find = chance(3) ? A_SELECT : A_FIND;
            if (find == A_FIND && chance(4)) f.flag(chance(2) ? F_LAST : F_REVERSE);
            if (find == A_FIND && chance(4)) f.flag(F_TAIL);
            if (find == A_FIND && chance(6)) f.flag(F_ONLY);
            const uint32_t from = rng() % (series_of(plain)->tail + 1);
            Args fh = f;
            fh.at(0, at_index(hash, from));
            Args fb = f;
            fb.at(0, at_index(plain, from));
            const bool records = find == A_SELECT && is_truthy(f.cell[F_SKIP]);
            if (records) continue;  // a record select answers a new hash! or block!
            const std::string found = outcome_of([&] { return hash_type_dispatch(fh.cell, find); });
            if (found != "none") done[find]++;
            ASSERT_EQ(found, outcome_of([&] { return series_type_dispatch(fb.cell, find); }))
                << "step " << step << ": " << (find == A_FIND ? "find " : "select ") << molded(f.cell[1]) << " from "
                << from;
        }
    }
    // Two sides that both kept failing would agree as well, so each action must have worked more
    // than five times.
    for (int action : {A_INSERT, A_REMOVE, A_CHANGE, A_POKE, A_PATH, A_CLEAR, A_SORT, A_FIND, A_SELECT})
        EXPECT_GT(done[action], 5) << "action " << action << " seldom did anything";
    EXPECT_GT(longest, 512u) << "the table grew past its first size, longest " << longest;
}

}  // namespace
