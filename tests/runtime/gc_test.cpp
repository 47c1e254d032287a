#include "runtime/gc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stats.h"

namespace {

Value block_value(Series* s) {
    Value v;
    set_series(v, T_BLOCK, series_id(s));
    return v;
}

// Collections run in these tests must not see garbage left by others.
struct Gc : testing::Test {
    void SetUp() override {
        depth = protect_depth();
        recycle_memory();
    }
    void TearDown() override { restore_protect_depth(depth); }
    uint32_t depth;
};

TEST_F(Gc, FreesUnreferencedCycle) {
    Series* a = make_block(nullptr, 0);
    Series* b = make_block(nullptr, 0);
    append_value(a, block_value(b));
    append_value(b, block_value(a));
    recycle_memory();
    int32_t r[6];
    stats_recycle(r);
    EXPECT_GE(r[2], 2) << "series freed by the last collection";
    EXPECT_EQ(a->width, 0);
    EXPECT_EQ(b->width, 0);
}

TEST_F(Gc, KeepsProtectedValues) {
    Series* s = make_bytes("kept", 4);
    Series* holder = make_block(nullptr, 0);
    Value str;
    set_series(str, T_STRING, series_id(s));
    append_value(holder, str);
    save_series(holder);
    recycle_memory();
    EXPECT_EQ(s->width, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(s->data), "kept");
}

TEST_F(Gc, LastRunCountsZeroWhenNothingFreed) {
    recycle_memory();
    recycle_memory();
    int32_t r[6];
    stats_recycle(r);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(r[5], BALLAST_LIMIT);
}

TEST_F(Gc, SurvivesMillionDeepNesting) {
    constexpr int depth_of_nesting = 1000000;
    Series* outer = make_block(nullptr, 0);
    save_series(outer);
    {
        GcHold hold;
        Series* cur = outer;
        for (int i = 0; i < depth_of_nesting; i++) {
            Series* inner = make_block(nullptr, 0);
            append_value(cur, block_value(inner));
            cur = inner;
        }
    }
    recycle_memory();
    int32_t r[6];
    stats_recycle(r);
    EXPECT_LT(r[2], 100) << "nested blocks are reachable and must survive";
    restore_protect_depth(depth);
    recycle_memory();
    stats_recycle(r);
    EXPECT_GE(r[2], depth_of_nesting);
}

TEST_F(Gc, HoldDefersAndPendingRunsAtNextAllocation) {
    const uint32_t runs = mem.collections;
    {
        GcHold hold;
        recycle_memory();
        EXPECT_TRUE(mem.gc_pending);
        EXPECT_EQ(mem.collections, runs);
        make_bytes("x", 1);  // held off: still no collection
        EXPECT_EQ(mem.collections, runs);
    }
    make_bytes("y", 1);
    EXPECT_EQ(mem.collections, runs + 1);
    EXPECT_FALSE(mem.gc_pending);
}

TEST_F(Gc, DisabledCollectorDoesNotRunOnBallast) {
    const uint32_t runs = mem.collections;
    mem.gc_enabled = false;
    for (int i = 0; i < 2000; i++) make_series(4096, 1);
    EXPECT_EQ(mem.collections, runs);
    mem.gc_enabled = true;
    make_bytes("z", 1);
    EXPECT_EQ(mem.collections, runs + 1);
}

// A young collection marks only what was made since the last collection;
// each way an old series can come to hold a young one must keep it alive.
Value string_value(Series* s) {
    Value v;
    set_series(v, T_STRING, series_id(s));
    return v;
}

TEST_F(Gc, YoungCollectionKeepsWhatOldSeriesHold) {
    struct Case {
        const char* how;
        void (*hold)(Series* old_block, FrameId old_frame, const Value& young);
    };
    const Case cases[] = {
        {"appended to an old block", [](Series* b, FrameId, const Value& y) { append_value(b, y); }},
        {"put into an old block's cell", [](Series* b, FrameId, const Value& y) { put_cell(b, 0, y); }},
        {"inserted into an old block", [](Series* b, FrameId, const Value& y) { insert_series(b, 0, &y, 1); }},
        // Set-words and calls write a frame's values in place, with no stamp.
        {"set in an old frame's values", [](Series*, FrameId f, const Value& y) { *block_at(frame_values(f), 0) = y; }},
        // An old block is looked at again from the lowest cell written since.
        {"put below a cell appended before", [](Series* b, FrameId, const Value& y) {
             append_none(b);
             put_cell(b, 0, y);
         }},
        {"moved below a cell appended before", [](Series* b, FrameId, const Value& y) {
             append_none(b);
             append_value(b, y);
             remove_series(b, 0, 2);
         }},
        // A count written gives the block nothing to look at again; what follows it does.
        {"put after a count was put", [](Series* b, FrameId, const Value& y) {
             Value count;
             set_integer(count, 1);
             put_cell(b, 0, count);
             append_value(b, y);
         }},
        {"appended after a count was appended", [](Series* b, FrameId, const Value& y) {
             Value count;
             set_integer(count, 1);
             append_value(b, count);
             put_cell(b, 0, y);
         }},
        {"appended while the block grows past its room", [](Series* b, FrameId, const Value& y) {
             for (int i = 0; i < 40; i++) append_none(b);
             insert_series(b, 3, &y, 1);
         }},
        {"appended after a write of the whole block", [](Series* b, FrameId, const Value& y) {
             append_none(b);
             clear_series(b);
             b->tail = 0;
             append_value(b, y);
         }},
    };
    // Made old by a full collection, or by surviving a young one.
    for (const bool by_full : {true, false}) {
        for (const Case& c : cases) {
            recycle_all_memory();
            Series* old_block = make_block(nullptr, 1);
            append_none(old_block);
            save_series(old_block);
            Value object;
            set_cell(object, T_OBJECT, make_frame(0, 1, false));
            save_value(object);
            if (by_full)
                recycle_all_memory();
            else
                recycle_memory();
            const std::string how = std::string(c.how) + (by_full ? ", old by a full collection" : ", old by a young one");
            ASSERT_TRUE(old_block->flags & SERIES_OLD) << how;

            Series* young = make_bytes("young", 5);
            c.hold(old_block, frame_of(object), string_value(young));
            Series* dropped = make_bytes("dropped", 7);
            recycle_memory();
            EXPECT_EQ(young->width, 1) << how;
            EXPECT_STREQ(reinterpret_cast<char*>(young->data), "young") << how;
            EXPECT_EQ(dropped->width, 0) << how << ": young garbage is freed";
            EXPECT_TRUE(young->flags & SERIES_OLD) << how << ": what survives a young collection is old";
            // Once old, it is looked at no more, and still kept.
            recycle_memory();
            EXPECT_STREQ(reinterpret_cast<char*>(young->data), "young") << how;
        }
    }
}

// Nearly all the start-up makes stays live: it is taken as old at once, so
// that the first collection is young, and an old block it made then written
// keeps what it holds.
TEST_F(Gc, WhatTheStartupMadeIsOldAtOnce) {
    Series* made = make_block(nullptr, 1);
    append_none(made);
    save_series(made);
    Series* dropped = make_bytes("dropped", 7);
    age_startup_heap();
    EXPECT_TRUE(made->flags & SERIES_OLD);
    Series* young = make_bytes("young", 5);
    append_value(made, string_value(young));
    recycle_memory();
    EXPECT_STREQ(reinterpret_cast<char*>(young->data), "young");
    EXPECT_EQ(dropped->width, 1) << "what the start-up dropped waits for a full collection";
    recycle_all_memory();
    EXPECT_EQ(dropped->width, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(young->data), "young");
}

// A young header freed by its maker and made again is listed twice for the
// young sweep; the second listing must not free the live series.
TEST_F(Gc, AHeaderMadeTwiceSinceTheLastCollectionStaysWhileHeld) {
    recycle_all_memory();
    Series* first = make_bytes("first", 5);
    free_series(first);
    Series* again = make_bytes("again", 5);
    ASSERT_EQ(again, first) << "the freed header is taken again";
    save_series(again);
    recycle_memory();
    recycle_memory();
    EXPECT_EQ(again->width, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(again->data), "again");
}

TEST_F(Gc, OldGarbageWaitsForAFullCollection) {
    Series* s = make_bytes("old", 3);
    save_series(s);
    recycle_all_memory();
    restore_protect_depth(depth);
    recycle_memory();
    EXPECT_EQ(s->width, 1) << "a young collection frees no old series";
    recycle_all_memory();
    EXPECT_EQ(s->width, 0);
}

// What survives a young collection is old, so old garbage waits while the
// data grows; once the data is twice what the last full collection left, the
// next collection is full.
TEST_F(Gc, AFullCollectionFollowsOnceTheDataHasDoubled) {
    Series* garbage = make_bytes("old", 3);
    save_series(garbage);
    recycle_all_memory();
    restore_protect_depth(depth);
    recycle_memory();
    EXPECT_EQ(garbage->width, 1) << "a young collection frees no old series";
    Series* weight = make_series(static_cast<uint32_t>(stats_memory_in_use()), 1);
    save_series(weight);
    recycle_memory();
    EXPECT_TRUE(weight->flags & SERIES_OLD);
    EXPECT_EQ(garbage->width, 1) << "the young collection that saw the data double";
    recycle_memory();
    EXPECT_EQ(garbage->width, 0) << "the one after it is full";
}

// A test device: ports whose state flags live in a table, closed by counting.
std::map<FrameId, uint32_t> port_state;
std::map<FrameId, int> closes;
bool close_raises;

uint32_t* test_port_flags(const Value& port) {
    auto it = port_state.find(frame_of(port));
    return it == port_state.end() ? nullptr : &it->second;
}
void test_port_close(const Value& port) {
    closes[frame_of(port)]++;
    if (close_raises) raise_error(ERR_CANNOT_USE);
}

struct Ports : Gc {
    void SetUp() override {
        Gc::SetUp();
        set_port_hooks({test_port_flags, test_port_close});
        set_series(*open_ports, T_BLOCK, series_id(make_block(nullptr, 0)));
        port_state.clear();
        closes.clear();
        close_raises = false;
    }
    void TearDown() override {
        set_none(*open_ports);
        set_port_hooks({});
        Gc::TearDown();
    }
    Value open_port(uint32_t flags) {
        Value port;
        set_cell(port, T_PORT, make_frame(0, 1, false));
        port_state[frame_of(port)] = flags;
        append_value(series_of(*open_ports), port);
        return port;
    }
};

TEST_F(Ports, UnreferencedPortClosedOnceAndStandardHandleNever) {
    const Value dropped = open_port(0);
    const Value standard = open_port(PORT_STD_HANDLE);
    recycle_memory();
    recycle_memory();
    EXPECT_EQ(closes[frame_of(dropped)], 1);
    EXPECT_EQ(closes[frame_of(standard)], 0);
    EXPECT_EQ(series_of(*open_ports)->tail, 1u) << "the closed port leaves the open list";
}

TEST_F(Ports, ReferencedPortStaysOpen) {
    const Value kept = open_port(0);
    save_value(kept);
    recycle_memory();
    EXPECT_EQ(closes[frame_of(kept)], 0);
}

TEST_F(Ports, FailingCloseIsDroppedAndPortUnlisted) {
    close_raises = true;
    const uint32_t hold = mem.gc_hold;
    const Value port = open_port(0);
    recycle_memory();
    EXPECT_EQ(closes[frame_of(port)], 1);
    EXPECT_EQ(series_of(*open_ports)->tail, 0u);
    EXPECT_EQ(mem.gc_hold, hold);
    recycle_memory();
    EXPECT_EQ(closes[frame_of(port)], 1);
}

TEST(GcDeath, TortureModeCatchesUseAfterFree) {
    EXPECT_EXIT(
        {
            Series* victim = make_bytes("gone", 4);
            Series* holder = make_block(nullptr, 0);
            Value str;
            set_series(str, T_STRING, series_id(victim));
            append_value(holder, str);
            save_series(holder);
            mem.ballast_limit = 0;
            mem.ballast = 0;
            free_series(victim);  // planted: freed while still referenced
            make_bytes("next", 4);
        },
        testing::ExitedWithCode(100), "Recycling freed memory");
}

// A cell written into an old block without a stamp would let a young
// collection free what it holds; torture mode checks every young collection.
TEST(GcDeath, TortureModeCatchesAnOldBlockWrittenWithoutAStamp) {
    EXPECT_EXIT(
        {
            Series* holder = make_block(nullptr, 1);
            append_none(holder);
            save_series(holder);
            recycle_all_memory();
            Series* young = make_bytes("young", 5);
            *block_at(holder, 0) = string_value(young);  // planted: no stamp
            mem.ballast_limit = 0;
            mem.ballast = 0;
            make_bytes("next", 4);
        },
        testing::ExitedWithCode(100), "Recycling freed memory");
}

TEST(GcTorture, CollectsAtEveryAllocation) {
    const int64_t limit = mem.ballast_limit;
    mem.ballast_limit = 0;
    recycle_memory();
    const uint32_t runs = mem.collections;
    make_bytes("a", 1);
    make_bytes("b", 1);
    EXPECT_EQ(mem.collections, runs + 2);
    mem.ballast_limit = limit;
    recycle_memory();
}

}  // namespace
