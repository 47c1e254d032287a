// The pool table, the ballast and collector counters, the root block with its
// fixed result cells, the protect and frame stacks, and frame nodes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/series.h"

// ---- pools ----------------------------------------------------------------

constexpr int POOL_COUNT = 23;
constexpr int POOL_SERIES = 20;  // series headers
constexpr int POOL_FRAMES = 21;  // frame nodes
constexpr int POOL_HEAP = 22;    // bookkeeping of data areas taken from the heap

struct MemPool {
    uint32_t unit_size;
    uint32_t units_per_segment;
    uint32_t free_count;
    uint32_t segments;   // number of segments made
    uint64_t seg_bytes;  // bytes of all segments, segment headers included
    void* segment_list;  // data pools: newest segment first
    void* free_list;     // data pools: free units chained through their first word
    uint32_t free_id;    // header and frame pools: first free id
    uint32_t total;      // units in all segments (heap row: number of heap blocks)
    uint64_t heap_bytes; // heap row only: bytes of all heap blocks
};
extern MemPool pool_table[POOL_COUNT];

void init_pools();
// What the header tables, the data segments and the argument stack reserve
// once: all they may ever use, or, under a limit on the process's address
// space, what fits the room it leaves (see fitted_table_sizes). A table that
// fills raises the out-of-memory error.
struct TableSizes {
    uint64_t segment_space;  // bytes of data pool segments
    uint64_t series_headers;
    uint64_t frame_nodes;
    uint32_t arg_cells;
};
TableSizes fitted_table_sizes(uint64_t room);  // room: bytes the limits leave, or NO_ADDRESS_LIMIT
const TableSizes& table_sizes();                // what init_pools reserved
// The pool whose units hold `bytes` (up to 4,096), else POOL_HEAP.
inline int find_pool(uint64_t bytes) {
    const uint64_t m = bytes == 0 ? 0 : bytes - 1;
    if (m < 256) return static_cast<int>(m / 16);
    if (m < 4096) return 16 + (63 - __builtin_clzll(m >> 8));
    return POOL_HEAP;
}
// Fills the pool's empty free list, then takes its first unit.
void* refill_and_take(int pool);
inline void* alloc_node(int pool);
inline void free_node(int pool, void* node);
// Zeroed address space whose pages are taken only as they are first touched.
void* reserve_address_space(uint64_t bytes);
// Zeroed heap data from the spare room of the first huge pages, which count
// in the program's memory whether used or not; null once it is used up. Its
// data is never given back: release it by nothing (see in_spare_room).
void* take_spare_room(uint64_t bytes);
bool in_spare_room(const void* data);

// ---- frames -----------------------------------------------------------------

constexpr uint32_t FRAME_BUSY = 0x01;  // the function owning this argument frame is running
// Set while a collection runs on a frame its marking met, which the sweep clears.
constexpr uint32_t FRAME_MARKED = 0x80000000;

struct Frame {
    uint32_t flags;
    FrameId parent;   // also the free-list link of an unused node
    SeriesId words;   // word list
    SeriesId values;  // 0 on an unused node
    SeriesId types;   // argument frame: per word, the 64-bit set of the types it takes at once
};
static_assert(sizeof(Frame) == 20);

extern Frame* frame_base;
inline Frame* frame_at(FrameId id) { return frame_base + id; }
inline FrameId frame_id(const Frame* f) { return static_cast<FrameId>(f - frame_base); }
inline Series* frame_words(FrameId f) { return series_at(frame_at(f)->words); }
inline Series* frame_values(FrameId f) { return series_at(frame_at(f)->values); }
// Setting a word first asks its word list whether any entry was protected.
inline bool entry_protected(const Series* words, uint32_t index) {
    return (words->flags & SERIES_PROTECTS) && (block_at(words, index)->marks & MARK_PROTECTED);
}
inline bool word_is_protected(const Frame* f, uint32_t index) { return entry_protected(series_at(f->words), index); }
inline void mark_entry_protected(Series* words, uint32_t index, bool on) {
    Value* entry = block_at(words, index);
    if (on) {
        entry->marks |= MARK_PROTECTED;
        words->flags |= SERIES_PROTECTS;
    } else {
        entry->marks &= static_cast<uint8_t>(~MARK_PROTECTED);
    }
}

// An unused header or frame links to the next free one through its `Link` field.
template <auto Link, typename At>
inline void* take_listed(int pool_index, MemPool& pool, At at) {
    if (!pool.free_id) return refill_and_take(pool_index);
    auto* node = at(pool.free_id);
    pool.free_id = node->*Link;
    // The next one taken is likely cold (a sweep put it back), so its link
    // is fetched while this one is used.
    __builtin_prefetch(at(pool.free_id), 1);
    pool.free_count--;
    node->*Link = 0;
    return node;
}

// Every series takes a header and most a pool unit, so the free lists'
// common case is inline; an empty list is filled out of line.
inline void* alloc_node(int pool_index) {
    MemPool& pool = pool_table[pool_index];
    if (pool_index == POOL_SERIES)
        return take_listed<&Series::link>(pool_index, pool, [](uint32_t id) { return series_at(id); });
    if (pool_index == POOL_FRAMES)
        return take_listed<&Frame::parent>(pool_index, pool, [](uint32_t id) { return frame_at(id); });
#ifdef VANTO_POOL_BYPASS
    return refill_and_take(pool_index);
#else
    void* node = pool.free_list;
    if (!node) return refill_and_take(pool_index);
    pool.free_list = *static_cast<void**>(node);
    __builtin_prefetch(pool.free_list, 1);
    pool.free_count--;
    return node;
#endif
}

inline void free_node(int pool_index, void* node) {
    MemPool& pool = pool_table[pool_index];
    if (pool_index == POOL_SERIES) {
        auto* s = static_cast<Series*>(node);
        s->link = pool.free_id;
        pool.free_id = series_id(s);
        pool.free_count++;
        return;
    }
    if (pool_index == POOL_FRAMES) {
        auto* f = static_cast<Frame*>(node);
        f->values = 0;
        f->words = 0;
        f->types = 0;
        f->flags = 0;
        f->parent = pool.free_id;
        pool.free_id = frame_id(f);
        pool.free_count++;
        return;
    }
#ifdef VANTO_POOL_BYPASS
    std::free(node);
    pool.total--;
#else
    *static_cast<void**>(node) = pool.free_list;
    pool.free_list = node;
    pool.free_count++;
#endif
}

FrameId make_frame(FrameId parent, uint32_t n, bool share_words);
FrameId make_frame_from_block(FrameId parent, const Value* values);
FrameId clone_frame(FrameId f, bool copy_words);
void free_frame(FrameId f);

// ---- counters ------------------------------------------------------------

constexpr int64_t BALLAST_LIMIT = 3000000;
// What the start-up may allocate before a collection: more than it needs, so
// that none runs (nearly all it makes stays live, and marking it all would
// cost a sixth of the start-up); past it the collector runs as usual.
constexpr int64_t STARTUP_BALLAST = 32000000;

struct MemoryState {
    int64_t ballast;
    int64_t ballast_limit;      // 0 in torture mode
    uint32_t gc_hold;           // nesting counter holding the collector off
    bool gc_pending;            // a collection was asked for while held off
    bool gc_enabled;
    uint32_t expansion_count;   // reallocating expansions
    // stats/recycle
    uint32_t collections;
    uint32_t series_freed_total, series_freed_last;
    uint32_t frames_freed_total, frames_freed_last;
};
extern MemoryState mem;

// Holds the collector off for a C++ scope.
struct GcHold {
    GcHold() { ++mem.gc_hold; }
    ~GcHold() { --mem.gc_hold; }
    GcHold(const GcHold&) = delete;
    GcHold& operator=(const GcHold&) = delete;
};

// ---- roots and fixed cells -------------------------------------------------

extern Series* root_block;
extern Value* unset_value;
extern Value* none_value;
extern Value* true_value;
extern Value* false_value;
extern Value* result_value;
extern Value* spare_result;
extern Value* last_result;
extern Value* integer_result;
extern Value* char_result;
extern Value* string_result;
extern Value* block_result;
extern Series* frame_stack;
extern Series* struct_list;
extern Series* protect_stack;
extern Series* event_queue;
extern Series* mold_stack;
extern Value* open_ports;  // root cell of the open-port block (none until the port layer makes it)

// A native's answer: the value copied into the shared result cell.
inline Value* answer_value(const Value& v) {
    *result_value = v;
    return result_value;
}

void init_memory();
// The start-up's ballast, and the ballast scripts start with.
void begin_startup_ballast();
void end_startup_ballast();
Value* alloc_root_value();
Value* root_block_value(Series* s);
Value* root_string_value(Series* s);

// Protect stack: callers pop by lowering the tail by what they pushed. Its
// cells are written in place, unstamped, as the frame stack's are: the
// collector walks both as roots at every collection, up to the tail, and
// writes the end marker there itself, so a push or a pop writes none (room
// for that marker is kept).
void grow_protect_stack();
inline void save_value(const Value& v) {
    // v may live in the stack's own data, which growing moves; the copy is
    // one 16-byte move, where a member-wise copy of the cell takes eight.
    Value copy;
    std::memcpy(&copy, &v, sizeof(Value));
    if (uint64_t{protect_stack->tail + 2} * sizeof(Value) >= protect_stack->rest) grow_protect_stack();
    std::memcpy(block_at(protect_stack, protect_stack->tail++), &copy, sizeof(Value));
}
void save_series(Series* s);
inline uint32_t protect_depth() { return protect_stack->tail; }
inline void restore_protect_depth(uint32_t depth) { protect_stack->tail = depth; }

// Frame stack: the frames of objects and scripts being made or run, each in
// an object!-typed cell (word 1), kept for the collector and popped by the
// scope that pushed them, or by a catch frame. Function calls push nothing:
// they put their argument frames back as their C++ scopes end.
void grow_frame_stack();
inline void push_frame_entry(FrameId frame) {
    if (uint64_t{frame_stack->tail + 2} * sizeof(Value) >= frame_stack->rest) grow_frame_stack();
    Value* entry = block_at(frame_stack, frame_stack->tail++);
    set_cell(entry[0], T_OBJECT, frame);
    set_end(entry[1]);
}
inline void unwind_frame_stack(uint32_t depth) {
    if (frame_stack->tail <= depth) return;
    frame_stack->tail = depth;
    set_end(*block_at(frame_stack, depth));
}

// Argument stack: the cells of running calls (the function value, the
// arguments of a native or action, the values of a recursing function's
// callers). Its data never moves, so a native keeps a pointer to its
// arguments while it runs the evaluator; the collector marks the cells below
// the tail, and catch frames put the tail back. Its pages are reserved, not
// taken, so it is deep enough that the machine stack's check ends a
// recursion first.
extern Series* arg_stack;
constexpr uint32_t MAX_ARG_STACK_CELLS = 1u << 24;
extern uint32_t arg_stack_cells;  // the cells reserved (fewer under an address-space limit)
[[noreturn]] void arg_stack_overflow();
// n cells above the tail, left as they are for the caller to fill.
inline Value* reserve_arg_cells(uint32_t n) {
    const uint32_t top = arg_stack->tail;
    if (uint64_t{top} + n >= arg_stack_cells) arg_stack_overflow();
    arg_stack->tail = top + n;
    return block_at(arg_stack, top);
}
// n cells, set to none, above the tail.
inline Value* push_arg_cells(uint32_t n) {
    Value* cells = reserve_arg_cells(n);
    for (uint32_t i = 0; i < n; i++) set_none(cells[i]);
    return cells;
}
inline uint32_t arg_depth() { return arg_stack->tail; }
inline void restore_arg_depth(uint32_t depth) { arg_stack->tail = depth; }

