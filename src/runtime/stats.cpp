/*
 * Gathers memory figures by reading the pool table and the counters in mem, changing neither. The
 * type, series and frame figures walk the headers one by one, so they cost more as those pools
 * grow; the rest come from counters already kept. Sums are built in 64 bits and clamped only when
 * handed over.
 */
#include "runtime/stats.h"

#include <climits>

#include "runtime/memory.h"

void (*stats_bad_value_report)(uint32_t, uint32_t, uint32_t, uint32_t);

namespace {

// A count of 3000000000 comes out as 2147483647 instead of wrapping to a negative number.
int32_t saturate(uint64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }
// Clamps at both ends; in saturate a negative number would turn into a huge unsigned one and give
// 2147483647.
int32_t saturate_signed(int64_t n) {
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

}  // namespace

int32_t stats_memory_in_use() {
    uint64_t bytes = 0;
    for (int k = 0; k < POOL_HEAP; k++) {
        const MemPool& p = pool_table[k];
        // Widened before the multiplication: 40000000 units of 128 bytes already exceed 32 bits.
        bytes += uint64_t{p.total - p.free_count} * p.unit_size;
    }
    return saturate(bytes + pool_table[POOL_HEAP].heap_bytes);
}

void stats_pool(int pool, int32_t out[6]) {
    const MemPool& p = pool_table[pool];
    // The heap entry reports no unit size or segments, and takes its bytes from heap_bytes.
    if (pool == POOL_HEAP) {
        out[0] = 0;
        out[1] = saturate(p.free_count);
        out[2] = saturate(p.free_count);
        out[3] = 0;
        out[4] = 0;
        out[5] = saturate(p.heap_bytes);
        return;
    }
    out[0] = saturate(p.unit_size);
    out[1] = saturate(p.total);
    out[2] = saturate(p.free_count);
    out[3] = saturate(p.units_per_segment);
    out[4] = saturate(p.segments);
    out[5] = saturate(p.seg_bytes);
}

void stats_types(int32_t out[T_MAX]) {
    uint64_t counts[T_MAX] = {};
    const MemPool& headers = pool_table[POOL_SERIES];
    for (SeriesId id = 1; id < headers.total; id++) {
        const Series* s = series_at(id);
        // Only series of 16-byte cells hold values with a datatype to read.
        if (s->width != 16) continue;
        for (uint32_t i = 0; i < s->tail; i++) {
            const uint8_t t = block_at(s, i)->type;
            // The test also guards the index into counts; an unknown type is left out of the
            // totals.
            if (t < T_MAX)
                counts[t]++;
            else if (stats_bad_value_report)
                stats_bad_value_report(t, id, i, s->tail);
        }
    }
    for (int t = 0; t < T_MAX; t++) out[t] = saturate(counts[t]);
}

// Numbers start at 1, so out[1] to out[4] add up to one less than out[0], barring saturation: 99
// for a total of 100.
void stats_series(int32_t out[7]) {
    const MemPool& headers = pool_table[POOL_SERIES];
    uint64_t w16 = 0, w1 = 0, other = 0, w0 = 0;
    for (SeriesId id = 1; id < headers.total; id++) {
        const uint8_t w = series_at(id)->width;
        if (w == 16) w16++;
        else if (w == 1) w1++;
        else if (w == 0) w0++;
        else other++;
    }
    out[0] = saturate(headers.total);
    out[1] = saturate(w16);
    out[2] = saturate(w1);
    out[3] = saturate(other);
    out[4] = saturate(w0);
    out[5] = saturate(headers.free_count);
    out[6] = saturate(mem.expansion_count);
}

void stats_frames(int32_t out[5]) {
    const MemPool& frames = pool_table[POOL_FRAMES];
    uint64_t with = 0, without = 0, cells = 0;
    for (FrameId f = 1; f < frames.total; f++) {
        const Frame* node = frame_at(f);
        // A values number of 0 means no series, so it must not reach series_at.
        if (node->values) {
            with++;
            cells += series_at(node->values)->tail;
        } else {
            without++;
        }
    }
    out[0] = saturate(frames.total);
    out[1] = saturate(with);
    out[2] = saturate(without);
    out[3] = saturate(frames.free_count);
    out[4] = saturate(cells);
}

void stats_recycle(int32_t out[6]) {
    out[0] = saturate(mem.collections);
    out[1] = saturate(mem.series_freed_total);
    out[2] = saturate(mem.series_freed_last);
    out[3] = saturate(mem.frames_freed_total);
    out[4] = saturate(mem.frames_freed_last);
    out[5] = saturate_signed(mem.ballast);
}
