/*
 * Checks the memory layer's fixed state and its makers: the capacity of the root block, the table
 * sizes chosen under an address limit, the constant cells, shared and cloned frames, and the
 * statistics. All of it works on the one global memory of the process. Therefore the counts are
 * compared before and after a step, and the test that exhausts the root block does so in a child
 * process.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>

#include "platform/address_limits.h"
#include "runtime/stats.h"

namespace {

TEST(Memory, RootBlockCapacityIsItsAllocation) {
    // Made for 80 values, the root block gets a 2,048-byte unit: 127 slots and the end cell.
    EXPECT_EQ(root_block->rest, 2048u);
    // The statement runs in a child process, so the filled root block does not stay behind for the
    // other tests. The loop uses up the 127 slots; the next request has to end the child with exit
    // code 100 and the message.
    EXPECT_EXIT(
        {
            while (root_block->tail < 127) alloc_root_value();
            alloc_root_value();
        },
        testing::ExitedWithCode(100), "VANTO Internal Error: #401");
}

// Under a limit on the address space the tables take what fits half the room
// the limit leaves; without one they take all they may ever use.
TEST(Memory, TheTablesFitTheRoomAnAddressLimitLeaves) {
    const TableSizes whole = fitted_table_sizes(NO_ADDRESS_LIMIT);
    const auto bytes = [](const TableSizes& t) {
        return t.segment_space + t.series_headers * sizeof(Series) + t.frame_nodes * sizeof(Frame) +
               uint64_t{t.arg_cells} * sizeof(Value);
    };
    EXPECT_GE(bytes(whole), uint64_t{17} << 30) << "unlimited, the tables keep their whole reservations";
    // Half of four times the size is still twice what the tables ask for, so no limit applies.
    EXPECT_EQ(fitted_table_sizes(4 * bytes(whole)).series_headers, whole.series_headers) << "ample room changes nothing";
    const struct {
        const char* name;
        uint64_t room;
    } rooms[] = {{"ulimit -v of 2 GB", uint64_t{1900} << 20}, {"512 MB", uint64_t{512} << 20}, {"8 GB", uint64_t{8} << 30}};
    for (const auto& r : rooms) {
        const TableSizes t = fitted_table_sizes(r.room);
        EXPECT_LE(bytes(t), r.room / 2) << r.name;
        // An eighth of the room is a quarter of the usable half: with 512 MB, 64 MB go to series
        // headers. The 1 taken off allows for rounding down to a whole header.
        EXPECT_GE(t.series_headers, r.room / 8 / sizeof(Series) - 1) << r.name << ": a quarter of the half";
        EXPECT_GT(t.frame_nodes, 0u) << r.name;
        EXPECT_GT(t.arg_cells, 0u) << r.name;
        EXPECT_LE(t.segment_space, whole.segment_space) << r.name;
        EXPECT_EQ(t.segment_space % (2 << 20), 0u) << r.name << ": whole huge pages";
    }
    if (address_space_room() == NO_ADDRESS_LIMIT) {
        EXPECT_EQ(table_sizes().series_headers, whole.series_headers) << "this process reserved the whole tables";
    }
}

TEST(Memory, FixedCellsHoldTheirValues) {
    EXPECT_EQ(unset_value->type, T_UNSET);
    EXPECT_EQ(none_value->type, T_NONE);
    EXPECT_TRUE(as_logic(*true_value));
    EXPECT_FALSE(as_logic(*false_value));
    EXPECT_EQ(string_result->type, T_STRING);
    EXPECT_EQ(block_at(root_block, 0)->w1, series_id(root_block)) << "slot 0 holds the root block itself";
}

TEST(Memory, FrameShareAndClone) {
    const FrameId f = make_frame(0, 3, false);
    EXPECT_EQ(frame_words(f)->tail, 3u);
    EXPECT_EQ(frame_values(f)->tail, 3u);
    EXPECT_EQ(block_at(frame_values(f), 2)->type, T_UNSET);
    const FrameId shared = make_frame(f, 3, true);
    EXPECT_EQ(frame_at(shared)->words, frame_at(f)->words);
    EXPECT_EQ(frame_at(shared)->parent, f);
    // Written before the clone is made, so the 5 found in the clone shows that values are copied,
    // while the word list stays shared.
    set_integer(*block_at(frame_values(f), 0), 5);
    const FrameId c = clone_frame(f, false);
    EXPECT_EQ(frame_at(c)->words, frame_at(f)->words);
    EXPECT_NE(frame_at(c)->values, frame_at(f)->values);
    EXPECT_EQ(as_integer(*block_at(frame_values(c), 0)), 5);
}

TEST(Memory, StatsReportRealUnitSizes) {
    int32_t row[6];
    stats_pool(POOL_SERIES, row);
    EXPECT_EQ(row[0], 24);
    EXPECT_EQ(row[3], 512);
    stats_pool(POOL_FRAMES, row);
    EXPECT_EQ(row[0], static_cast<int32_t>(sizeof(Frame)));
    stats_pool(19, row);
    EXPECT_EQ(row[0], 4096);
    EXPECT_EQ(row[3], 4);
    const int32_t before = stats_memory_in_use();
    Series* big = make_series(100000, 1);
    EXPECT_GE(stats_memory_in_use() - before, 100000);
    free_series(big);
}

TEST(Memory, StatsCountCellsByType) {
    int32_t before[T_MAX];
    stats_types(before);
    Value v;
    set_pair(v, 1, 2);
    // Four pair cells exist on the C++ stack, yet the count has to rise by 3: only the cells in
    // the block are counted.
    Value cells[3] = {v, v, v};
    Series* b = make_block(cells, 3);
    int32_t after[T_MAX];
    stats_types(after);
    EXPECT_EQ(after[T_PAIR] - before[T_PAIR], 3);
    free_series(b);
}

}  // namespace
