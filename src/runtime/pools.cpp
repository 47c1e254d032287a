// The pool table: fixed-size units for small series data, and the two header
// tables (series headers, frame nodes) reserved once so that they never move.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include "platform/address_limits.h"
#include "platform/large_pages.h"

#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/memory.h"

MemPool pool_table[POOL_COUNT];
Series* series_base;
uint32_t* written_from;
Frame* frame_base;
uint32_t arg_stack_cells = MAX_ARG_STACK_CELLS;

namespace {

// The most the tables ever reserve; pages are committed as segments fill.
constexpr uint64_t MAX_SERIES_HEADERS = uint64_t{1} << 26;
constexpr uint64_t MAX_FRAME_NODES = uint64_t{1} << 24;
constexpr uint64_t MAX_SEGMENT_SPACE = uint64_t{16} << 30;

// A range reserved once and handed out from its base, upwards or (`down`)
// downwards. Its pages are mapped ahead of use, a chunk by one call: fresh
// pages touched one by one take a fault each, and a fault costs many times a
// page's share of the call.
struct Range {
    uint8_t* base;
    uint64_t size;    // bytes reserved
    uint64_t mapped;  // bytes from base already mapped
    bool down;
};

// Maps at least the first `end` bytes. The chunk is small, as what it maps
// ahead counts in the program's memory as if used.
void map_through(Range& r, uint64_t end) {
    if (end <= r.mapped) return;
    constexpr uint64_t PAGE = 4096, CHUNK = 32 << 10;
    const uint64_t to = std::min(r.size, (std::max(end, r.mapped + CHUNK) + PAGE - 1) & ~(PAGE - 1));
    populate_pages(r.down ? r.base - to : r.base + r.mapped, to - r.mapped);
    r.mapped = to;
}

Range reserved_range(uint64_t bytes) {
    return Range{static_cast<uint8_t*>(reserve_address_space(bytes)), bytes, 0, false};
}

Range series_range, frame_range;

struct Segment {
    Segment* next;
    uint64_t size;
};

TableSizes sizes;

// The last part of each table is kept back: a script's allocation that
// reaches it raises the out-of-memory error, and what raising it makes (the
// error object, its near) is taken from that part.
uint64_t kept_back(uint64_t units, uint64_t per_segment) {
    return std::max<uint64_t>(units / 32, 4 * per_segment);
}

#ifndef VANTO_POOL_BYPASS
// Data segments are never given back, so they are simply the next bytes of
// their own range, which grows down from where the header table starts.
Range segment_range;
uint64_t segment_used;

// The foot of the shared huge pages, below where the data that every
// start-up makes reaches, is heap data's spare room; spare_top and
// spare_foot are its ends as segment_used counts down from the boundary.
constexpr uint64_t SPARE_ROOM = 640 << 10;
uint8_t *spare_next, *spare_end;
uint64_t spare_top, spare_foot;

// Out of line, so that taking a unit stays a few instructions.
[[gnu::noinline]] void fill_data_pool(MemPool& pool) {
    const uint64_t bytes = sizeof(Segment) + uint64_t{pool.unit_size} * pool.units_per_segment;
    if (segment_used + bytes + SPARE_ROOM > segment_range.size) fatal_error(FATAL_NO_MEMORY, static_cast<int64_t>(bytes));
    const bool full = segment_used + bytes + SPARE_ROOM > segment_range.size - kept_back(segment_range.size, 64 << 10);
    // Not cleared: every unit is written before it is read, as a reused one must be.
    segment_used += bytes;
    // Segments pass over the spare room at the foot of the shared huge pages.
    if (segment_used > spare_top && segment_used - bytes < spare_foot) segment_used = spare_foot + bytes;
    auto* seg = reinterpret_cast<Segment*>(segment_range.base - segment_used);
    map_through(segment_range, segment_used);
    seg->next = static_cast<Segment*>(pool.segment_list);
    seg->size = bytes;
    pool.segment_list = seg;
    pool.segments++;
    pool.seg_bytes += bytes;
    // New units are chained in address order and go after any units still free.
    // Every pool's segment holds a multiple of four units (init_pools):
    // four links a turn, the last unit's then put right.
    uint8_t* first = reinterpret_cast<uint8_t*>(seg + 1);
    const size_t unit = pool.unit_size;
    uint8_t* const last = first + (pool.units_per_segment - 1) * unit;
    for (uint8_t* at = first; at < last; at += 4 * unit) {
        *reinterpret_cast<void**>(at) = at + unit;
        *reinterpret_cast<void**>(at + unit) = at + 2 * unit;
        *reinterpret_cast<void**>(at + 2 * unit) = at + 3 * unit;
        *reinterpret_cast<void**>(at + 3 * unit) = at + 4 * unit;
    }
    *reinterpret_cast<void**>(last) = nullptr;
    void** tail = &pool.free_list;
    while (*tail) tail = static_cast<void**>(*tail);
    *tail = first;
    pool.free_count += pool.units_per_segment;
    pool.total += pool.units_per_segment;
    if (full) raise_error(ERR_NO_MEMORY);
}
#endif

// Whether the table has reached the part kept back.
bool table_full(const MemPool& pool, uint64_t max_nodes) {
    return uint64_t{pool.total} + pool.units_per_segment > max_nodes - kept_back(max_nodes, pool.units_per_segment);
}

// Header and frame tables: a segment is the next run of slots in the reserved range.
template <typename Node>
[[gnu::noinline]] void fill_table_pool(MemPool& pool, Node* base, uint64_t max_nodes, uint32_t Node::*link,
                                       Range& range) {
    const uint32_t first = pool.total;
    if (uint64_t{first} + pool.units_per_segment > max_nodes) fatal_error(FATAL_NO_MEMORY, sizeof(Node) * pool.units_per_segment);
    const bool full = table_full(pool, max_nodes);
    map_through(range, (uint64_t{first} + pool.units_per_segment) * sizeof(Node));
    pool.segments++;
    pool.seg_bytes += uint64_t{pool.units_per_segment} * sizeof(Node);
    pool.total += pool.units_per_segment;
    // Slot 0 is id 0, which means none: it is never handed out. The slots
    // were never used, and freshly mapped pages read as zeros. They are
    // chained in id order ahead of any still free.
    const uint32_t from = first == 0 ? 1 : first;
    const uint32_t end = first + pool.units_per_segment;
    // Four links a turn once the rest is a multiple of four (a script that
    // makes a hundred thousand series before its first collection fills
    // that many headers).
    uint32_t id = from;
    for (; (end - 1 - id) % 4 != 0; id++) base[id].*link = id + 1;
    for (; id + 1 < end; id += 4) {
        base[id].*link = id + 1;
        base[id + 1].*link = id + 2;
        base[id + 2].*link = id + 3;
        base[id + 3].*link = id + 4;
    }
    base[end - 1].*link = pool.free_id;
    pool.free_count += end - from;
    pool.free_id = from;
    if (full) raise_error(ERR_NO_MEMORY);
}

#ifndef VANTO_POOL_BYPASS
// The header table grows up from a boundary and the data segments down from
// it, so that two huge pages hold the headers, the pool data and (in the
// spare room at their foot) the small heap data that every start-up makes
// (about 0.7, 2.5 and 0.4 MB): some 900 fresh 4 kB pages, each a fault, cost
// far more than two huge pages.
void reserve_headers_and_segments() {
    constexpr uint64_t SHARED = 2 * HUGE_PAGE, SHARED_HEADERS = 768 << 10;
    const uint64_t headers = sizes.series_headers * sizeof(Series);
    auto* base = static_cast<uint8_t*>(reserve_address_space(sizes.segment_space + HUGE_PAGE + headers));
    const uintptr_t low = reinterpret_cast<uintptr_t>(base) + sizes.segment_space - (SHARED - SHARED_HEADERS);
    uint8_t* shared = base + ((low + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - reinterpret_cast<uintptr_t>(base);
    advise_huge_page(shared);
    advise_huge_page(shared + HUGE_PAGE);
    uint8_t* boundary = shared + SHARED - SHARED_HEADERS;
    series_range = Range{boundary, headers, 0, false};
    segment_range = Range{boundary, sizes.segment_space, 0, true};
    spare_next = shared;
    spare_end = shared + SPARE_ROOM;
    spare_foot = boundary - shared;
    spare_top = spare_foot - SPARE_ROOM;
}
#endif

struct PoolRow {
    uint32_t unit_size, units_per_segment;
};

}  // namespace

TableSizes fitted_table_sizes(uint64_t room) {
    const TableSizes whole{MAX_SEGMENT_SPACE, MAX_SERIES_HEADERS, MAX_FRAME_NODES, MAX_ARG_STACK_CELLS};
    const uint64_t all = whole.segment_space + whole.series_headers * sizeof(Series) +
                         whole.frame_nodes * sizeof(Frame) + uint64_t{whole.arg_cells} * sizeof(Value);
    if (room == NO_ADDRESS_LIMIT || room / 2 >= all) return whole;
    // Half the room for the tables, the rest for heap data, libraries and
    // threads; of that half, the data segments take a half and the header
    // table a quarter, the frame table and the argument stack an eighth each.
    // No table is made smaller than a few megabytes, below which nothing runs.
    constexpr uint64_t FLOOR = 4 << 20;
    const uint64_t share = room / 2;
    const auto part = [&](uint64_t bytes, uint64_t most) { return std::min(std::max(bytes, FLOOR), most); };
    TableSizes fitted;
    fitted.segment_space = part(share / 2, whole.segment_space) & ~uint64_t{HUGE_PAGE - 1};
    fitted.series_headers = part(share / 4, whole.series_headers * sizeof(Series)) / sizeof(Series);
    fitted.frame_nodes = part(share / 8, whole.frame_nodes * sizeof(Frame)) / sizeof(Frame);
    fitted.arg_cells = static_cast<uint32_t>(part(share / 8, uint64_t{whole.arg_cells} * sizeof(Value)) / sizeof(Value));
    return fitted;
}

const TableSizes& table_sizes() { return sizes; }

void* reserve_address_space(uint64_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) fatal_error(FATAL_NO_MEMORY, static_cast<int64_t>(bytes));
    return p;
}

void init_pools() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int k = 0; k < 16; k++) {
        const uint32_t per = k == 0 ? 256 : k <= 2 ? 128 : k <= 4 ? 64 : 32;
        pool_table[k] = MemPool{};
        pool_table[k].unit_size = 16 * (k + 1);
        pool_table[k].units_per_segment = per;
    }
    const PoolRow big[] = {{512, 16}, {1024, 8}, {2048, 8}, {4096, 4}};
    for (int k = 0; k < 4; k++) {
        pool_table[16 + k] = MemPool{};
        pool_table[16 + k].unit_size = big[k].unit_size;
        pool_table[16 + k].units_per_segment = big[k].units_per_segment;
    }
    pool_table[POOL_SERIES] = MemPool{};
    pool_table[POOL_SERIES].unit_size = sizeof(Series);
    pool_table[POOL_SERIES].units_per_segment = 512;
    pool_table[POOL_FRAMES] = MemPool{};
    pool_table[POOL_FRAMES].unit_size = sizeof(Frame);
    pool_table[POOL_FRAMES].units_per_segment = 256;
    pool_table[POOL_HEAP] = MemPool{};
    sizes = fitted_table_sizes(address_space_room());
    arg_stack_cells = sizes.arg_cells;
#ifdef VANTO_POOL_BYPASS
    series_range = reserved_range(sizes.series_headers * sizeof(Series));
#else
    reserve_headers_and_segments();
#endif
    series_base = reinterpret_cast<Series*>(series_range.base);
    // Pages are taken only where an old block is remembered by its cells.
    written_from = static_cast<uint32_t*>(reserve_address_space(sizes.series_headers * sizeof(uint32_t)));
    frame_range = reserved_range(sizes.frame_nodes * sizeof(Frame));
    frame_base = reinterpret_cast<Frame*>(frame_range.base);
}

void* take_spare_room(uint64_t bytes) {
#ifdef VANTO_POOL_BYPASS
    (void)bytes;
    return nullptr;
#else
    // A large area would leave the room to one series.
    bytes = (bytes + 15) & ~uint64_t{15};
    if (bytes > SPARE_ROOM / 8 || bytes > static_cast<uint64_t>(spare_end - spare_next)) return nullptr;
    void* data = spare_next;
    spare_next += bytes;
    return data;
#endif
}

bool in_spare_room(const void* data) {
#ifdef VANTO_POOL_BYPASS
    (void)data;
    return false;
#else
    return data >= spare_end - SPARE_ROOM && data < spare_end;
#endif
}

void* refill_and_take(int pool_index) {
    MemPool& pool = pool_table[pool_index];
    if (pool_index == POOL_SERIES) {
        // Before the part kept back is touched, a collection may free headers
        // (a new header is taken where a collection may run anyway). When it
        // frees only a few the error is raised all the same, so that a script
        // at the limit is not collected for every few headers it makes.
        if (table_full(pool, sizes.series_headers) && mem.gc_enabled && mem.gc_hold == 0) {
            recycle_all_memory();
            if (pool.free_count >= sizes.series_headers / 64) return alloc_node(pool_index);
        }
        fill_table_pool(pool, series_base, sizes.series_headers, &Series::link, series_range);
    } else if (pool_index == POOL_FRAMES) {
        fill_table_pool(pool, frame_base, sizes.frame_nodes, &Frame::parent, frame_range);
    } else {
#ifdef VANTO_POOL_BYPASS
        void* own = std::malloc(pool.unit_size);
        if (!own) fatal_error(FATAL_NO_MEMORY, pool.unit_size);
        pool.total++;
        return own;
#else
        fill_data_pool(pool);
#endif
    }
    return alloc_node(pool_index);
}

