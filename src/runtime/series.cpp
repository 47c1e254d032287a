// Series operations: making, growing, inserting, removing, copying.
#include "runtime/series.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/large_pages.h"
#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/short_copy.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace {

// Room for the data of `bytes`: a pool unit, or a heap block rounded to 2,048.
// Power-of-two sizing (for expansion, so that growth is geometric from the
// smallest unit up) rounds to a power of two first, from 16 in the pools and
// from 2,048 on the heap. Returns 0 when it cannot fit an integer!.
[[gnu::always_inline]] inline uint64_t allocation_size(uint64_t bytes, bool power_of_two, int* pool) {
    *pool = find_pool(bytes);
    if (power_of_two && *pool < POOL_HEAP) *pool = find_pool(std::bit_ceil(bytes));
    if (*pool < POOL_HEAP) return pool_table[*pool].unit_size;
    uint64_t size;
    if (power_of_two) {
        size = 2048;
        while (size < bytes) size *= 2;
    } else {
        size = (bytes + 2047) / 2048 * 2048;
    }
    return size > INT32_MAX ? 0 : size;
}

// The heap data that grew to huge pages of their own (grown_data): few, each
// of megabytes, so a list is searched. Never destroyed, so that a series
// freed while the program exits still finds it.
std::vector<const uint8_t*>& huge_areas = *new std::vector<const uint8_t*>;

std::vector<const uint8_t*>::iterator find_huge_area(const uint8_t* data) {
    return std::find(huge_areas.begin(), huge_areas.end(), data);
}

// A series that grows to megabytes (power-of-two sizes from HUGE_PAGE) takes
// an area of huge pages of its own, which then grows by moving its pages:
// heap data that grows past megabytes is copied into fresh pages at each
// doubling, a fault per 4 kB page each time, and keeps the old size resident.
// So does one that grows past a quarter megabyte, whose copies at each
// doubling cost a block filled one value at a time (a hash of many pairs)
// more than the area's calls; an area smaller than a huge page takes none.
// A build that gives every area its own malloc keeps the heap's.
constexpr uint64_t OWN_AREA = 256 << 10;

uint8_t* grown_data(Series* s, uint64_t size) {
#ifndef VANTO_POOL_BYPASS
    if (size >= OWN_AREA) {
        if (const auto at = find_huge_area(s->data); at != huge_areas.end()) {
            auto* data = static_cast<uint8_t*>(grow_huge_area(s->data, s->rest, size));
            if (data) *at = data;
            return data;
        }
        huge_areas.reserve(huge_areas.size() + 1);
        auto* data = static_cast<uint8_t*>(map_huge_area(size));
        if (!data) return nullptr;
        std::memcpy(data, s->data, std::min<uint64_t>(s->rest, size));
        if (!in_spare_room(s->data)) std::free(s->data);
        huge_areas.push_back(data);
        return data;
    }
#endif
    uint8_t* data;
    if (in_spare_room(s->data)) {
        data = static_cast<uint8_t*>(take_spare_room(size));
        if (!data) data = static_cast<uint8_t*>(std::malloc(size));
        if (data) std::memcpy(data, s->data, std::min<uint64_t>(s->rest, size));
    } else {
        data = static_cast<uint8_t*>(std::realloc(s->data, size));
    }
    if (data) advise_large_pages(data, size);
    return data;
}

// Heap data grown in place to hold `bytes`: the allocator keeps or remaps the
// data where it can, so an append copies nothing. The ballast and the
// collector see what a fresh area and the release of the old one would show
// them. False when the grown size belongs to a pool.
bool resize_heap_data(Series* s, uint64_t bytes) {
    int pool;
    const uint64_t size = allocation_size(bytes, true, &pool);
    if (pool < POOL_HEAP) return false;
    if (size == 0) raise_error(ERR_NO_MEMORY);
    // Every expansion allocates under a hold, so a collection only falls due.
    if (mem.gc_enabled && mem.ballast <= 0) request_collection();
    uint8_t* data = grown_data(s, size);
    if (!data) raise_error(ERR_NO_MEMORY);
    pool_table[POOL_HEAP].heap_bytes += size - s->rest;
    mem.ballast -= static_cast<int64_t>(size) - s->rest;
    if (mem.ballast > mem.ballast_limit) mem.ballast = mem.ballast_limit;
    s->data = data;
    s->rest = static_cast<uint32_t>(size);
    return true;
}

// Opens n units at index within the data the series has, through its terminator.
void open_gap(Series* s, uint32_t index, int64_t n, uint64_t moved) {
    stamp_cells(s, index);
    std::memmove(unit_at(s, index) + n * s->width, unit_at(s, index), moved);
    std::memset(unit_at(s, index), 0, n * s->width);
    s->tail += static_cast<uint32_t>(n);
}

void write_terminator(Series* s) {
    if (uint64_t{s->tail + 1} * s->width > s->rest) return;
    // The two common widths, bytes and cells, without a call.
    if (s->width == 1)
        s->data[s->tail] = 0;
    else if (s->width == sizeof(Value))
        std::memset(unit_at(s, s->tail), 0, sizeof(Value));
    else
        std::memset(unit_at(s, s->tail), 0, s->width);
}

// The series takes the fresh data; the fresh header leaves with the old
// data (every value refers to the series' own header).
void swap_data(Series* s, Series* fresh) {
    const Series old = *s;
    s->tail = fresh->tail;
    s->rest = fresh->rest;
    s->data = fresh->data;
    s->not_owned = 0;
    fresh->tail = old.tail;
    fresh->rest = old.rest;
    fresh->data = old.data;
    fresh->width = old.width;
    fresh->not_owned = old.not_owned;
    fresh->flags = 0;
    mem.expansion_count++;
}

// swap_data, the old data then released with the fresh header.
void adopt_data(Series* s, Series* fresh) {
    swap_data(s, fresh);
    free_series_data(fresh);
    fresh->not_owned = 0;
    free_node(POOL_SERIES, fresh);
}

// Fresh data for renew_series, made while the collector is held off.
Series* fresh_data_for(const Series* s, uint32_t units) {
    if (s->flags & SERIES_FIXED) raise_error(ERR_GLOBALS_FULL);
    GcHold hold;
    return make_series(units, s->width);
}

}  // namespace

namespace {

// A unit of an empty data pool for the new header s, which goes back when
// the segments are full.
[[gnu::noinline]] void* refill_for_header(int pool, Series* s) {
    try {
        return alloc_node(pool);
    } catch (const ScriptError&) {
        free_node(POOL_SERIES, s);
        throw;
    }
}

// The common case of every maker, without a call: data of 1..256 bytes, no
// collection due, and both a header and a unit of the pool on their free
// lists. Null when any of that fails; new_series then does it all.
// A maker that writes its bytes and their terminator itself (Filled) has
// the unit's head left as it comes.
template <bool Filled = false>
[[gnu::always_inline]] inline Series* take_small_series(uint64_t bytes, uint8_t width, uint32_t tail = 0) {
#ifdef VANTO_POOL_BYPASS
    (void)bytes;
    (void)width;
    (void)tail;
    return nullptr;
#else
    YoungSeries& young = young_series;
    MemPool& units = pool_table[(bytes - 1) / 16];
    MemPool& headers = pool_table[POOL_SERIES];
    const SeriesId id = headers.free_id;
    auto* data = static_cast<uint8_t*>(units.free_list);
    if (mem.ballast <= 0 || mem.gc_pending || !id || !data) return nullptr;
    const bool listing = young.listing;
    if (listing && young.count == young.room) return nullptr;
    Series* s = series_at(id);
    headers.free_id = s->link;
    headers.free_count--;
    units.free_list = *reinterpret_cast<void**>(data);
    units.free_count--;
    // What the next maker takes is likely cold (a sweep put it back).
    __builtin_prefetch(series_at(headers.free_id), 1);
    __builtin_prefetch(units.free_list, 1);
    // The header in three stores: the tail with the rest, the data, and the
    // width with the four bytes after it, all zero.
    const uint32_t unit = static_cast<uint32_t>(((bytes - 1) | 15) + 1);
    const uint64_t tail_and_rest = uint64_t{unit} << 32 | tail;
    const uint64_t width_and_rest = width;
    static_assert(offsetof(Series, rest) == 4 && offsetof(Series, width) == 16 && offsetof(Series, link) == 20);
    std::memcpy(&s->tail, &tail_and_rest, 8);
    s->data = data;
    std::memcpy(&s->width, &width_and_rest, 8);
    if (listing) young.ids[young.count++] = id;
    if (!Filled) std::memset(data, 0, 16);  // the terminator of any unit up to a cell wide
    mem.ballast -= unit;
    return s;
#endif
}

// Heap data comes cleared from calloc when asked: fresh pages are zero
// already, so a large area is not written twice. Out of line, so that
// make_series' common case saves no registers for it.
[[gnu::noinline]] Series* new_series(uint32_t units, uint32_t width, bool power_of_two, bool cleared) {
    if (width == 0) fatal_error(FATAL_ZERO_WIDTH);
    const uint64_t bytes = uint64_t{units} * width;
    if (bytes - 1 < 256 && width <= 16 && !power_of_two && !cleared)
        if (Series* s = take_small_series(bytes, static_cast<uint8_t>(width))) return s;
    int pool;
    const uint64_t size = bytes > INT32_MAX ? 0 : allocation_size(bytes, power_of_two, &pool);
    if (size == 0) raise_error(ERR_NO_MEMORY);

    if (mem.gc_enabled && (mem.ballast <= 0 || (mem.gc_pending && mem.gc_hold == 0))) recycle_memory();

    auto* s = static_cast<Series*>(alloc_node(POOL_SERIES));
    uint8_t* data;
    if (pool < POOL_HEAP) {
        data = static_cast<uint8_t*>(pool_table[pool].free_list ? alloc_node(pool) : refill_for_header(pool, s));
        if (cleared) std::memset(data, 0, size);
    } else {
        data = static_cast<uint8_t*>(take_spare_room(size));
        if (!data) data = static_cast<uint8_t*>(cleared ? std::calloc(1, size) : std::malloc(size));
        if (!data) {
            free_node(POOL_SERIES, s);
            raise_error(ERR_NO_MEMORY);
        }
        advise_large_pages(data, size);
        pool_table[POOL_HEAP].free_count++;
        pool_table[POOL_HEAP].heap_bytes += size;
    }
    s->tail = 0;
    s->rest = static_cast<uint32_t>(size);
    s->data = data;
    s->width = static_cast<uint8_t>(width);
    s->flags = 0;
    s->freed = 0;
    s->not_owned = 0;
    s->link = 0;
    list_young_series(s);
    // The empty series' terminator; sixteen bytes (a cell, the usual widest
    // unit) are cleared by two stores instead of a call.
    if (!cleared) {
        if (width <= 16 && size >= 16)
            std::memset(data, 0, 16);
        else
            std::memset(data, 0, width <= size ? width : size);
    }
    mem.ballast -= static_cast<int64_t>(size);
    return s;
}

}  // namespace

Series* make_series(uint32_t units, uint32_t width, bool power_of_two) {
    const uint64_t bytes = uint64_t{units} * width;
    if (bytes - 1 < 256 && width - 1 < 16 && !power_of_two)
        if (Series* s = take_small_series(bytes, static_cast<uint8_t>(width))) return s;
    return new_series(units, width, power_of_two, false);
}

Series* make_cleared_series(uint32_t units, uint32_t width) { return new_series(units, width, false, true); }

void free_series_data(Series* s) {
    if (s->width == 0 || s->data == SERIES_DATA_RELEASED) return;
    if (!s->not_owned) {
        mem.ballast += s->rest;
        if (mem.ballast > mem.ballast_limit) mem.ballast = mem.ballast_limit;
        const int pool = find_pool(s->rest);
        if (pool < POOL_HEAP) {
            free_node(pool, s->data);
        } else {
            const auto huge = s->rest >= OWN_AREA ? find_huge_area(s->data) : huge_areas.end();
            if (huge != huge_areas.end()) {
                *huge = huge_areas.back();
                huge_areas.pop_back();
                unmap_huge_area(s->data, s->rest);
            } else if (!in_spare_room(s->data)) {
                std::free(s->data);
            }
            pool_table[POOL_HEAP].free_count--;
            pool_table[POOL_HEAP].heap_bytes -= s->rest;
        }
    }
    s->width = 0;
    s->flags = 0;
    s->data = SERIES_DATA_RELEASED;
}

void free_series(Series* s) {
    if (mem.ballast_limit > 0) {
        free_series_data(s);
        s->not_owned = 0;
        free_node(POOL_SERIES, s);
        return;
    }
    // Torture mode keeps the header poisoned, so a later use is caught by the collector.
    if (s->width != 0 && s->data != SERIES_DATA_RELEASED && !s->not_owned) std::memset(s->data, 0xFF, s->rest);
    s->width = 0;
    s->tail = TORTURE_POISON;
    s->rest = TORTURE_POISON;
    s->data = reinterpret_cast<uint8_t*>(uintptr_t{TORTURE_POISON});
    s->freed = 1;
}

void expand_series(Series* s, uint32_t index, int64_t n) {
    if (n < 0 || n >= (int64_t{1} << 29)) raise_error(ERR_PAST_END);
    if (n == 0) return;
    if (index > s->tail) index = s->tail;
    const uint32_t width = s->width;
    const uint64_t moved = uint64_t{s->tail - index + 1} * width;  // through the terminator

    if ((uint64_t{s->tail} + 1 + n) * width < s->rest) {
        open_gap(s, index, n, moved);
        return;
    }
    if (s->flags & SERIES_FIXED) raise_error(ERR_GLOBALS_FULL);
    const uint64_t units = uint64_t{s->tail} + n + 2;
    if (units * width > INT32_MAX) raise_error(ERR_NO_MEMORY);
    if (!s->not_owned && find_pool(s->rest) == POOL_HEAP && resize_heap_data(s, units * width)) {
        open_gap(s, index, n, moved);
        mem.expansion_count++;
        return;
    }

    Series* fresh;
    {
        GcHold hold;
        fresh = make_series(static_cast<uint32_t>(units), width, true);
    }
    std::memcpy(fresh->data, s->data, uint64_t{index} * width);
    std::memset(fresh->data + uint64_t{index} * width, 0, n * width);
    std::memcpy(fresh->data + (index + n) * width, unit_at(s, index), moved);
    fresh->tail = s->tail + static_cast<uint32_t>(n);
    adopt_data(s, fresh);
    stamp_cells(s, index);
}

void reserve_room(Series* s, uint32_t n) {
    const uint32_t width = s->width;
    const uint64_t units = uint64_t{s->tail} + n + 1;
    if (units * width <= s->rest) return;
    if (s->flags & SERIES_FIXED) raise_error(ERR_GLOBALS_FULL);
    if (units * width > INT32_MAX) raise_error(ERR_NO_MEMORY);
    if (!s->not_owned && find_pool(s->rest) == POOL_HEAP && resize_heap_data(s, units * width)) {
        mem.expansion_count++;
        return;
    }
    Series* fresh;
    {
        GcHold hold;
        fresh = make_series(static_cast<uint32_t>(units), width, true);
    }
    const uint64_t kept = (uint64_t{s->tail} + 1) * width;
    std::memcpy(fresh->data, s->data, kept < s->rest ? kept : s->rest);
    fresh->tail = s->tail;
    adopt_data(s, fresh);
}

void renew_series(Series* s, uint32_t units) {
    adopt_data(s, fresh_data_for(s, units));
    stamp_series(s);
}

Series* renew_series_keeping_old(Series* s, uint32_t units) {
    Series* old = fresh_data_for(s, units);
    swap_data(s, old);
    stamp_series(s);
    return old;
}

void extend_series(Series* s, uint32_t n) {
    const uint32_t tail = s->tail;
    expand_series(s, tail, n);
    s->tail = tail;
}

uint32_t insert_series(Series* s, uint32_t index, const void* data, uint32_t n) {
    if (index > s->tail) index = s->tail;
    expand_series(s, index, n);
    if (n) std::memcpy(unit_at(s, index), data, uint64_t{n} * s->width);
    stamp_cells(s, index);
    return index + n;
}

// Out of line, so that append_value's common case saves no registers for it.
[[gnu::noinline]] uint32_t append_series(Series* s, const void* data, uint32_t n) {
    const uint32_t tail = s->tail;
    expand_series(s, tail, n);
    if (n) std::memcpy(unit_at(s, tail), data, uint64_t{n} * s->width);
    write_terminator(s);
    stamp_cells(s, tail);
    return s->tail;
}

void append_cstr(Series* s, const char* text) {
    append_series(s, text, static_cast<uint32_t>(std::strlen(text)));
}

Value* append_none(Series* block) {
    Value none;
    set_none(none);
    return append_value(block, none);
}

namespace {

// The value comes as a copy: it may live inside the block being grown.
[[gnu::noinline]] Value* append_value_expanding(Series* block, const Value copy) {
    append_series(block, &copy, 1);
    return block_at(block, block->tail - 1);
}

}  // namespace

Value* append_value(Series* block, const Value& v) {
    if (uint64_t{block->tail + 2} * sizeof(Value) >= block->rest) return append_value_expanding(block, v);
    // Room without expanding, the hot path: v is read whole before the cells
    // are written, though it may be the end marker they overwrite.
    const Value copy = v;
    const uint32_t tail = block->tail++;
    Value* cell = block_at(block, tail);
    *cell = copy;
    set_end(cell[1]);
    stamp_written(block, tail, copy.type);
    return cell;
}

void remove_series(Series* s, uint32_t index, uint32_t n) {
    if (n == 0 || index >= s->tail) return;
    stamp_cells(s, index);
    if (uint64_t{index} + n < s->tail) {
        std::memmove(unit_at(s, index), unit_at(s, index + n), uint64_t{s->tail - index - n + 1} * s->width);
        s->tail -= n;
    } else {
        s->tail = index;
        std::memset(unit_at(s, index), 0, s->width);
    }
}

void clear_series(Series* s) {
    std::memset(s->data, 0, s->rest);
    stamp_series(s);
}

void term_series(Series* s) {
    write_terminator(s);
    stamp_series(s);
}

void term_series_from(Series* s, uint32_t from) {
    write_terminator(s);
    stamp_cells(s, from);
}

// ---- makers ------------------------------------------------------------------

namespace {

// Out of line, so that make_bytes' common case stays short. It copies as
// that case does where it can, which a build without pools then checks.
[[gnu::noinline]] Series* make_any_bytes(const void* bytes, uint32_t length) {
    Series* s = make_series(length + 1, 1);
    if (length < 256)
        copy_short(s->data, static_cast<const uint8_t*>(bytes), length);
    else
        std::memcpy(s->data, bytes, length);
    s->tail = length;
    s->data[length] = 0;
    return s;
}

}  // namespace

Series* make_bytes(const void* bytes, uint32_t length) {
    if (!bytes) length = 0;
    Series* s = length < 256 ? take_small_series<true>(length + 1, 1, length) : nullptr;
    if (!s) return make_any_bytes(bytes, length);
    uint8_t* data = s->data;
    copy_short(data, static_cast<const uint8_t*>(bytes), length);
    data[length] = 0;
    return s;
}

Series* make_cstr(const char* text) {
    return make_bytes(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

Series* make_wide(const void* data, uint32_t n) {
    Series* s = make_series(n ? n : 1, 4);
    if (n && data) std::memcpy(s->data, data, uint64_t{n} * 4);
    s->tail = n;
    return s;
}

Series* make_foreign_bytes(void* data, uint32_t length) {
    auto* s = static_cast<Series*>(alloc_node(POOL_SERIES));
    s->tail = length;
    s->rest = length;
    s->data = static_cast<uint8_t*>(data);
    s->width = 1;
    s->flags = 0;
    s->freed = 0;
    s->not_owned = 1;
    s->link = 0;
    list_young_series(s);
    return s;
}

Series* make_block(const Value* values, uint32_t n) {
    if (!values) n = 0;
    Series* s = make_series(n + 1, 16);
    if (n) std::memcpy(s->data, values, uint64_t{n} * sizeof(Value));
    s->tail = n;
    set_end(*block_at(s, n));
    return s;
}

Value* set_string(Value* v, const void* bytes, uint32_t length) {
    if (!v) v = result_value;
    Series* s = make_bytes(bytes, length);
    set_series(*v, T_STRING, series_id(s));
    return v;
}

// ---- copies ------------------------------------------------------------------

Series* copy_series(const Series* s) {
    const SeriesId id = series_id(s);
    Series* c = make_series(s->tail ? s->tail : 1, s->width);
    const Series* src = series_at(id);  // s is stable; re-read for clarity after allocation
    std::memcpy(c->data, src->data, uint64_t{src->tail} * src->width);
    c->tail = src->tail;
    return c;
}

Series* copy_block(const Series* s, uint32_t index, uint32_t length, bool deep) {
    GcHold hold;
    uint32_t n = units_left(s, index);
    if (length != 0 && length < n) n = length;
    Series* c = make_series(n + 1, 16);
    if (n) std::memcpy(c->data, block_at(s, index), uint64_t{n} * sizeof(Value));
    c->tail = n;
    set_end(*block_at(c, n));
    if (deep) copy_values_deep(c);
    return c;
}

void copy_values_deep(Series* block) {
    for (uint32_t i = 0; i < block->tail; i++) {
        Value* v = block_at(block, i);
        if (is_series_type(v->type)) copy_value_deep(*v);
    }
}

void copy_value_deep(Value& v) {
    check_stack();
    const Series* s = series_of(v);
    if (s->width == 0) return;  // released data has nothing to copy
    Series* c;
    if (is_block_type(v.type)) {
        c = copy_block(s, 0, 0, true);
        if ((v.type == T_HASH || v.type == T_LIST) && v.w3) v.w3 = series_id(copy_series(series_at(v.w3)));
    } else if (s->width == 4) {
        c = make_wide(s->data, s->tail);
    } else if (s->width == 1) {
        c = make_bytes(s->data, s->tail);
    } else {
        c = copy_series(s);
    }
    v.w1 = series_id(c);
}
