/*
 * Tests the growable array behind strings and blocks: making, appending, inserting, removing,
 * expanding, clearing, copying and freeing it. The tests read the fields directly: `tail` counts
 * the units in use, `rest` is the size of the area in bytes, and a terminator follows the last
 * unit. Small cases pin exact sizes and error codes, while the longer ones compare the contents
 * with a formula or a std::vector after many operations. Several tests also read the counters in
 * `mem` and `pool_table`, so they measure differences and not absolute values.
 */
#include "runtime/series.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Gives the code of the ScriptError that `fn` throws, or -1 when it returns normally, so a missing
// error fails the comparison. The parameter is a plain function pointer, so only lambdas without
// captures can be passed.
int raised_code(void (*fn)()) {
    try {
        fn();
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    return -1;
}

TEST(Series, EmptyMakersAreTerminated) {
    Series* s = make_bytes(nullptr, 5);
    EXPECT_EQ(s->tail, 0u);
    // The asked capacity is 5, yet nothing is in use: the terminator must already stand at unit 0.
    EXPECT_EQ(s->data[0], 0);
    Series* b = make_block(nullptr, 3);
    EXPECT_EQ(b->tail, 0u);
    EXPECT_EQ(block_at(b, 0)->type, T_END);
    free_series(s);
    free_series(b);
}

TEST(Series, PoolEdges) {
    struct Case {
        uint32_t bytes;
        bool power_of_two;
        uint32_t rest;
        int pool;
    } cases[] = {
        {1, false, 16, 0},        {16, false, 16, 0},       {17, false, 32, 1},
        {256, false, 256, 15},    {257, false, 512, 16},    {4096, false, 4096, 19},
        {4097, false, 6144, 22},  {4097, true, 8192, 22},   {0, false, 16, 0},
    };
    // The pool follows from the byte count alone, the area from the flag as well: 4097 bytes give
    // pool 22 in both rows, but an area of 6144 bytes without the flag and 8192 with it. A request
    // for 0 bytes still gets the smallest unit of 16.
    for (const Case& c : cases) {
        EXPECT_EQ(find_pool(c.bytes), c.pool) << c.bytes << " bytes";
        Series* s = make_series(c.bytes, 1, c.power_of_two);
        EXPECT_EQ(s->rest, c.rest) << c.bytes << " bytes, power of two " << c.power_of_two;
        free_series(s);
    }
}

// Short strings are copied in overlapping pieces: every length, at every
// alignment of the source, must come out whole and terminated.
TEST(Series, MakeBytesCopiesEveryLengthWhole) {
    std::vector<uint8_t> source(320);
    // Since 7 is odd, any 256 neighbouring bytes are all different, so a piece taken from a wrong
    // offset shows. The pattern holds a zero too (73 * 7 + 1 = 512), which is why the contents are
    // compared with memcmp and not as C strings.
    for (size_t i = 0; i < source.size(); i++) source[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t offset = 0; offset < 16; offset++)
        for (uint32_t n = 0; n + offset <= 300; n++) {
            Series* s = make_bytes(source.data() + offset, n);
            ASSERT_EQ(s->tail, n) << n << " bytes from offset " << offset;
            EXPECT_EQ(std::memcmp(s->data, source.data() + offset, n), 0) << n << " bytes from offset " << offset;
            EXPECT_EQ(s->data[n], 0) << n << " bytes from offset " << offset << ": the terminator";
            free_series(s);
        }
}

TEST(Series, RoomTestIsStrict) {
    // 13 bytes in a 16-byte unit: (13 + 1 + 1) < 16, so one byte goes in place;
    // at 14 bytes (14 + 1 + 1) equals rest, and the next byte reallocates.
    Series* s = make_bytes("abcdefghijklm", 13);
    ASSERT_EQ(s->rest, 16u);
    const uint32_t before = mem.expansion_count;
    append_series(s, "n", 1);
    EXPECT_EQ(s->rest, 16u);
    // `expansion_count` tells an append in place from one that had to find a new area.
    EXPECT_EQ(mem.expansion_count, before);
    append_series(s, "o", 1);
    EXPECT_EQ(mem.expansion_count, before + 1);
    EXPECT_GT(s->rest, 16u);
    EXPECT_STREQ(reinterpret_cast<char*>(s->data), "abcdefghijklmno");
    free_series(s);
}

TEST(Series, RemoveCutsAtTail) {
    Series* s = make_bytes("abcdef", 6);
    // Only two units follow index 4, so the count of 10 is cut to 2 and "abcd" remains.
    remove_series(s, 4, 10);
    EXPECT_EQ(s->tail, 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(s->data), "abcd");
    remove_series(s, 1, 2);
    EXPECT_STREQ(reinterpret_cast<char*>(s->data), "ad");
    // A count of 0, and an index equal to the tail, both remove nothing.
    remove_series(s, 0, 0);
    remove_series(s, 2, 1);
    EXPECT_EQ(s->tail, 2u);
    free_series(s);
}

TEST(Series, BadExpansionCounts) {
    EXPECT_EQ(raised_code([] { expand_series(make_bytes("a", 1), 0, -1); }), ERR_PAST_END);
    // 2^29 units is refused with the same error as a negative count, not with the one for lack of
    // memory.
    EXPECT_EQ(raised_code([] { expand_series(make_bytes("a", 1), 0, int64_t{1} << 29); }), ERR_PAST_END);
}

TEST(Series, OversizedRequestRaisesBeforeAllocating) {
    // Raising builds an error object, which takes headers of its own.
    uint32_t free_headers = pool_table[POOL_SERIES].free_count;
    // This first raise only measures how many headers an error object costs. The failing
    // make_series below must cost exactly as many; one more would mean it took a header for the
    // series before refusing.
    raised_code([] { raise_error(ERR_NO_MEMORY); });
    const uint32_t taken_by_raise = free_headers - pool_table[POOL_SERIES].free_count;
    free_headers = pool_table[POOL_SERIES].free_count;
    // 0x80000000 units of 16 bytes are 2^35 bytes, which would wrap to 0 in 32 bits, so the size
    // has to be checked in a wider type.
    EXPECT_EQ(raised_code([] { make_series(0x80000000u, 16); }), ERR_NO_MEMORY);
    EXPECT_EQ(free_headers - pool_table[POOL_SERIES].free_count, taken_by_raise);
}

TEST(Series, ExpansionGapOfBlockIsZeroed) {
    Value v;
    set_integer(v, 7);
    Value cells[3] = {v, v, v};
    Series* b = make_block(cells, 3);
    // Of the three cells, the first stays at 0, the gap fills 1 to 200, the other two move to 201
    // and 202, and the terminator ends up at 203.
    expand_series(b, 1, 200);
    for (uint32_t i = 1; i <= 200; i++) ASSERT_EQ(block_at(b, i)->type, T_END) << "cell " << i;
    EXPECT_EQ(block_at(b, 201)->type, T_INTEGER);
    EXPECT_EQ(block_at(b, 203)->type, T_END);
    free_series(b);
}

// A cleared series is zero through its whole area, also where the memory it
// takes held another series' bytes: in a pool unit and on the heap.
TEST(Series, ClearedSeriesAreZeroWhereOthersWrote) {
    for (const uint32_t units : {3u, 40u, 5000u, 300000u}) {
        Series* dirty = make_series(units, 4);
        std::memset(dirty->data, 0xAB, dirty->rest);
        // Read before the series is freed, because its header is given back with it.
        const uint32_t rest = dirty->rest;
        free_series(dirty);
        Series* s = make_cleared_series(units, 4);
        EXPECT_EQ(s->tail, 0u);
        // Equal areas are needed for the check to mean something: the loop below runs to `rest`,
        // not to the tail, which is 0.
        ASSERT_EQ(s->rest, rest) << units << " units";
        for (uint32_t i = 0; i < s->rest; i++) ASSERT_EQ(s->data[i], 0) << units << " units, byte " << i;
        free_series(s);
    }
}

// Random inserts, removes, appends and expansions agree with std::vector.
TEST(Series, DifferentialAgainstVector) {
    // The fixed seed repeats the same steps on every run, so a reported width and step can be
    // reproduced.
    std::mt19937 rng(12345);
    for (uint32_t width : {1u, 4u, 8u, 16u}) {
        Series* s = make_series(1, width);
        std::vector<uint8_t> model;
        for (int step = 0; step < 3000; step++) {
            const uint32_t units = s->tail;
            ASSERT_EQ(model.size(), size_t{units} * width);
            // The index may equal the tail, and `n` may be 0, so operations at the end and empty
            // ones occur as well.
            const uint32_t index = units ? rng() % (units + 1) : 0;
            const uint32_t n = rng() % 40;
            std::vector<uint8_t> data(size_t{n} * width);
            // Setting the lowest bit keeps every byte of data nonzero, so it can't be mistaken for
            // the zeros of an expansion gap.
            for (auto& b : data) b = static_cast<uint8_t>(rng() | 1);
            switch (rng() % 4) {
            case 0:
                insert_series(s, index, data.data(), n);
                model.insert(model.begin() + size_t{index} * width, data.begin(), data.end());
                break;
            case 1: {
                remove_series(s, index, n);
                const size_t from = size_t{index} * width;
                // The model counts in bytes and cuts at its end as remove_series does: with width
                // 4, index 2 and n 3 it erases bytes 8 to 19, or fewer if the data ends sooner.
                if (index < units) model.erase(model.begin() + from, model.begin() + std::min(model.size(), from + data.size()));
                break;
            }
            case 2:
                append_series(s, data.data(), n);
                model.insert(model.end(), data.begin(), data.end());
                break;
            case 3:
                expand_series(s, index, n);
                // expand_series must leave its gap zeroed, so the model inserts zeros.
                model.insert(model.begin() + size_t{index} * width, data.size(), 0);
                break;
            }
            if (!model.empty()) {
                ASSERT_EQ(0, std::memcmp(s->data, model.data(), model.size())) << "width " << width << " step " << step;
            }
        }
        free_series(s);
    }
}

// Data that grows by appends moves from pool units to the heap, then past a
// quarter megabyte to an area of its own, then to huge pages; every unit must
// come along at each move, and freeing gives back what the heap counted.
TEST(Series, GrowingThroughEveryKindOfAreaKeepsEachUnit) {
    for (uint32_t width : {1u, 16u}) {
        const uint64_t heap_before = pool_table[POOL_HEAP].heap_bytes;
        Series* s = make_series(1, width);
        std::vector<uint8_t> unit(width);
        // Five megabytes in either width: 5242880 units of one byte or 327680 of sixteen.
        const uint32_t units = (5u << 20) / width;
        for (uint32_t i = 0; i < units; i++) {
            for (uint32_t b = 0; b < width; b++) unit[b] = static_cast<uint8_t>(i * 31 + b + 1);
            append_series(s, unit.data(), 1);
            // `i & (i + 1)` is 0 when i + 1 is a power of two. The steps of `k` grow with `k`,
            // visiting every unit up to 64 and then ever fewer, which keeps the checks cheap. The
            // last byte of unit k was written with b = width - 1, hence k * 31 + width.
            if ((i & (i + 1)) == 0 || i + 1 == units)  // after each doubling, and at the end
                for (uint32_t k = 0; k <= i; k += 1 + k / 64)
                    ASSERT_EQ(unit_at(s, k)[width - 1], static_cast<uint8_t>(k * 31 + width))
                        << "width " << width << ", unit " << k << " of " << i + 1;
        }
        EXPECT_GE(s->rest, 5u << 20);
        free_series(s);
        EXPECT_EQ(pool_table[POOL_HEAP].heap_bytes, heap_before) << "width " << width;
    }
}

TEST(Series, DeepCopyCopiesNestedSeries) {
    Value inner;
    set_series(inner, T_STRING, series_id(make_bytes("xy", 2)));
    Value nested;
    set_series(nested, T_BLOCK, series_id(make_block(&inner, 1)));
    Series* outer = make_block(&nested, 1);
    Series* copy = copy_block(outer, 0, 0, true);
    const Value* c = block_at(copy, 0);
    ASSERT_EQ(c->type, T_BLOCK);
    // `w1` holds the series id, so different ids prove that the nested block, and below it the
    // string, are new series and not shared ones.
    EXPECT_NE(c->w1, nested.w1);
    const Value* cs = block_at(series_of(*c), 0);
    EXPECT_NE(cs->w1, inner.w1);
    EXPECT_STREQ(reinterpret_cast<char*>(series_of(*cs)->data), "xy");
}

}  // namespace
