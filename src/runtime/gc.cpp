// Stop-the-world mark and sweep. Marking uses an explicit stack of series to
// visit, so nesting depth never touches the machine stack.
//
// Two generations. Every collection makes each survivor old. A full one marks
// everything reachable. A young one marks and sweeps only series made since
// the last collection: it stops at old series and frees none of them, taking
// as roots the root block and the blocks it holds (stacks written in place),
// every old frame's values (calls and set-words write them in place) and the
// cells of old blocks stamped since the last collection from the lowest cell
// written, which is how an old block comes to refer to a young series. So a
// program streaming data through a large live heap pays for what it made
// since the last collection, not for the whole heap, and a large block
// filled at its tail for what was appended.
#include "runtime/gc.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/catch_frame.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

PortHooks port_hooks;
// The blocks marked but not yet visited: a plain array, so that pushing one
// costs a few instructions where a series is marked.
struct MarkStack {
    SeriesId* ids;
    size_t count;
    size_t room;
};
MarkStack mark_stack;

[[gnu::noinline]] void grow_mark_stack() {
    const size_t room = mark_stack.room ? 2 * mark_stack.room : 4096;
    void* ids = std::realloc(mark_stack.ids, room * sizeof(SeriesId));
    if (!ids) fatal_error(FATAL_NO_MEMORY, static_cast<int64_t>(room * sizeof(SeriesId)));
    mark_stack.ids = static_cast<SeriesId*>(ids);
    mark_stack.room = room;
}

inline void push_mark_stack(SeriesId id) {
    if (mark_stack.count == mark_stack.room) grow_mark_stack();
    mark_stack.ids[mark_stack.count++] = id;
}

// What marking stops at: marked series, and in a young collection old ones.
uint8_t marked_or_skipped = SERIES_MARKED;
// Old blocks stamped since the last collection.
std::vector<SeriesId> remembered_blocks;
uint64_t visited_cells;  // by this collection's marking: what it cost
uint64_t old_bytes;  // live after the last full collection
// No full collection yet, the data grown to twice what the last full one
// left, or asked for.
bool full_due = true;

// Inlined: a young collection calls it for every series an old frame's
// values refer to, nearly all of them old.
[[gnu::always_inline]] inline void mark_series(SeriesId id, bool visit) {
    if (id == 0) return;
    Series* s = series_at(id);
    if (s->freed) fatal_error(FATAL_FREED_SERIES);
    if (s->width == 0 || (s->flags & marked_or_skipped)) return;
    s->flags |= SERIES_MARKED;
    if (visit && s->width == 16) push_mark_stack(id);
}

// A frame is met once for every word bound to it: after the first time, its
// mark says its series were seen.
[[gnu::always_inline]] inline void mark_frame(FrameId f) {
    if (f == 0) return;
    Frame* node = frame_at(f);
    if (node->flags & FRAME_MARKED) return;
    node->flags |= FRAME_MARKED;
    mark_series(node->words, true);
    mark_series(node->values, true);
    mark_series(node->types, false);
}

[[gnu::always_inline]] inline void check_width(const Series* s, uint8_t type, uint8_t want) {
    if (s->freed) fatal_error(FATAL_FREED_SERIES);
    if (s->width != 0 && s->width != want && !(want == 16 && s->width == 4))
        fatal_error(FATAL_BAD_WIDTH, want == 16 ? 16 : 1, s->width, type);
}

inline bool is_bytes_type(uint8_t type) { return type >= T_BITSET && type <= T_TAG; }

// Strings and bitsets are marked, never visited.
[[gnu::always_inline]] inline void mark_bytes_cell(const Value& v) {
    check_width(series_at(v.w1), v.type, 1);
    mark_series(v.w1, false);
}

void mark_cell(const Value& v) {
    switch (v.type) {
    case T_ERROR:
    case T_OBJECT:
        mark_series(v.w2, true);
        mark_frame(v.w1);
        break;
    case T_PORT:
        mark_frame(v.w1);
        break;
    case T_NATIVE:
    case T_ACTION:
    case T_OP:
        mark_series(v.w1, true);
        mark_frame(v.w2);
        break;
    case T_FUNCTION:
        mark_series(v.w1, true);
        mark_frame(v.w2);
        mark_series(v.w3, true);
        break;
    case T_ROUTINE:
        mark_series(routine_call_id(v), false);
        mark_series(routine_record_id(v), true);
        break;
    case T_LIBRARY:
        mark_series(library_file_id(v), false);
        break;
    case T_STRUCT:
        mark_series(struct_spec_id(v), true);
        mark_series(struct_values_id(v), true);
        mark_series(struct_data_id(v), false);
        break;
    case T_SYMBOL:
        mark_series(v.w3, false);
        break;
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT:
        if (!(v.flags & FLAG_UNBOUND)) mark_frame(v.w3);
        break;
    case T_IMAGE:
        mark_series(v.w1, false);
        mark_series(v.w3, false);
        break;
    case T_HASH:
    case T_LIST:
        mark_series(v.w3, false);
        mark_series(v.w1, true);
        break;
    default:
        if (v.type >= T_MAX) fatal_error(FATAL_CORRUPT_DATATYPE, v.type, 0);
        if (is_bytes_type(v.type)) {
            mark_bytes_cell(v);
        } else if (v.type >= T_BLOCK) {
            check_width(series_at(v.w1), v.type, 16);
            mark_series(v.w1, true);
        }
        break;
    }
}

void mark_cells(const Series* s, uint32_t from = 0) {
    const uint32_t tail = s->tail;  // marking changes no tail
    if (from >= tail) return;
    visited_cells += tail - from;
    const Value* cells = block_data(s);
    // Kept in registers: the stores of marks below may alias any global.
    Series* const headers = series_base;
    const uint8_t skipped = marked_or_skipped;
    for (uint32_t i = from; i < tail; i++) {
        const Value& v = cells[i];
        if (is_immediate(v.type)) continue;
        // Most cells of data hold strings, which are marked, never visited,
        // as mark_bytes_cell does (header 0, never handed out, has no width).
        if (is_bytes_type(v.type)) {
            Series* text = headers + v.w1;
            if (text->freed) fatal_error(FATAL_FREED_SERIES);
            if (text->width != 1) {
                if (text->width != 0) fatal_error(FATAL_BAD_WIDTH, 1, text->width, v.type);
                continue;
            }
            if (!(text->flags & skipped)) text->flags |= SERIES_MARKED;
            continue;
        }
        // Most cells of code are words bound to a frame already met.
        if (is_word_type(v.type) && (v.flags & FLAG_UNBOUND || frame_at(v.w3)->flags & FRAME_MARKED)) continue;
        mark_cell(v);
    }
}

void drain_mark_stack() {
    while (mark_stack.count) {
        const Series* s = series_at(mark_stack.ids[--mark_stack.count]);
        mark_cells(s);
    }
}

void mark_old_block(const Series* s) {
    if ((s->flags & SERIES_OLD) && s->width == 16) mark_cells(s);
}

// The cells of a remembered block that may have changed since it was clean.
uint32_t written_cells_from(SeriesId id) {
    return (series_at(id)->flags & SERIES_REMEMBERED) ? 0 : written_from[id] - 1;
}

// The roots of a young collection beyond the root block itself (see the top).
void mark_young_roots(SeriesId port_list) {
    const Value* roots = block_data(root_block);
    for (uint32_t i = 0; i < root_block->tail; i++) {
        mark_cell(roots[i]);
        if (is_block_type(roots[i].type)) mark_old_block(series_of(roots[i]));
    }
    const MemPool& frames = pool_table[POOL_FRAMES];
    for (FrameId f = 1; f < frames.total; f++) {
        const SeriesId values = frame_at(f)->values;
        if (values) mark_old_block(series_at(values));
    }
    // The open-port list is left out: a port that only it holds is closed.
    for (const SeriesId id : remembered_blocks) {
        const Series* s = series_at(id);
        if (id != port_list && (s->flags & SERIES_OLD) && s->width == 16) mark_cells(s, written_cells_from(id));
    }
    drain_mark_stack();
}

uint32_t* port_flags(const Value& port) { return port_hooks.state_flags ? port_hooks.state_flags(port) : nullptr; }

// Marks the open-port list; ports that only the list refers to are flagged for closing.
uint32_t mark_ports(Series* list) {
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < list->tail; i++) {
        const Value port = *block_at(list, i);
        if (port.type != T_PORT) fatal_error(FATAL_CORRUPT_DATATYPE, port.type, 1);
        if (!port.w1) continue;
        const Frame* node = frame_at(port.w1);
        mark_series(node->words, true);
        uint32_t* flags = port_flags(port);
        if (node->values && !(series_at(node->values)->flags & marked_or_skipped) && flags &&
            !(*flags & PORT_STD_HANDLE)) {
            *flags |= PORT_GC_CLOSE;
            flagged++;
        }
        mark_series(node->values, true);
        drain_mark_stack();
    }
    return flagged;
}

void clear_frame_marks() {
    const MemPool& frames = pool_table[POOL_FRAMES];
    for (FrameId f = 1; f < frames.total; f++) frame_at(f)->flags &= ~FRAME_MARKED;
}

// Torture mode proves each young collection against a full mark: a live
// young series it left unmarked means an old block was written without a
// stamp, and the series would be freed while in use.
void check_young_marks() {
    clear_frame_marks();
    const MemPool& headers = pool_table[POOL_SERIES];
    std::vector<bool> young_marked(headers.total);
    for (SeriesId id = 1; id < headers.total; id++) {
        Series* s = series_at(id);
        young_marked[id] = s->flags & SERIES_MARKED;
        s->flags &= ~SERIES_MARKED;
    }
    marked_or_skipped = SERIES_MARKED;
    mark_series(series_id(root_block), true);
    drain_mark_stack();
    for (SeriesId id = 1; id < headers.total; id++) {
        Series* s = series_at(id);
        if ((s->flags & SERIES_MARKED) && !(s->flags & SERIES_OLD) && !young_marked[id])
            fatal_error(FATAL_FREED_SERIES);
        if (young_marked[id])
            s->flags |= SERIES_MARKED;
        else
            s->flags &= ~SERIES_MARKED;
    }
    marked_or_skipped = SERIES_MARKED | SERIES_OLD;
}

// Frees the series the sweep found unmarked. Its common case makes no call
// and touches no global: an owned unit of a pool of up to 256 bytes goes onto
// its pool's free list, as free_series_data would put it, and the header onto
// the header list, both lists' heads and counts held here until `finish`
// puts them back (no destructor, whose call would keep them out of
// registers). The ballast is left alone: it is set afresh once the sweep is
// done. In torture mode free_series poisons the series instead.
struct Sweeper {
    bool reuse = mem.ballast_limit > 0;
    SeriesId free_id = pool_table[POOL_SERIES].free_id;
    uint32_t headers_freed = 0;
    void* units[16];
    uint32_t units_freed[16] = {};

    Sweeper() {
        for (int k = 0; k < 16; k++) units[k] = pool_table[k].free_list;
    }
    [[gnu::always_inline]] void finish() {
        pool_table[POOL_SERIES].free_id = free_id;
        pool_table[POOL_SERIES].free_count += headers_freed;
        for (int k = 0; k < 16; k++) {
            pool_table[k].free_list = units[k];
            pool_table[k].free_count += units_freed[k];
        }
    }
    Sweeper(const Sweeper&) = delete;
    Sweeper& operator=(const Sweeper&) = delete;

    // The series has data (a width).
    [[gnu::always_inline]] void free(Series* s, SeriesId id) {
        if (!reuse) {
            free_series(s);
            return;
        }
#ifndef VANTO_POOL_BYPASS
        if (!s->not_owned && s->rest - 1 < 256) {
            const uint32_t k = (s->rest - 1) / 16;
            *reinterpret_cast<void**>(s->data) = units[k];
            units[k] = s->data;
            units_freed[k]++;
            s->width = 0;
            s->flags = 0;
            s->data = SERIES_DATA_RELEASED;
        } else
#endif
        {
            // Other data (no unit of the pools held here) as free_series frees it.
            free_series_data(s);
            s->not_owned = 0;
        }
        s->link = free_id;
        free_id = id;
        headers_freed++;
    }

    // A young header: freed unless marked, and old once it survives. An id
    // listed twice (a header freed by its maker and made again) is old once
    // its first listing was swept.
    [[gnu::always_inline]] void young(Series* s, SeriesId id) {
        if (s->width == 0 || (s->flags & SERIES_OLD)) return;
        if (s->flags & SERIES_MARKED)
            s->flags = static_cast<uint8_t>((s->flags & ~SERIES_MARKED) | SERIES_OLD);
        else
            free(s, id);
    }
};

void sweep_frames() {
    const MemPool& frames = pool_table[POOL_FRAMES];
    for (FrameId f = 1; f < frames.total; f++) {
        Frame* node = frame_at(f);
        node->flags &= ~FRAME_MARKED;
        if (node->values && !(series_at(node->values)->flags & marked_or_skipped)) free_frame(f);
    }
}

// After a collection every survivor is old, and no old block refers to a
// young series. (A header the sweep freed has no flags left to clear.)
void forget_remembered() {
    for (const SeriesId id : remembered_blocks) {
        series_at(id)->flags &= ~SERIES_REMEMBERED;
        written_from[id] = 0;
    }
    remembered_blocks.clear();
}

// Frees what was not marked and makes the survivors old.
void sweep_all() {
    sweep_frames();
    const MemPool& headers = pool_table[POOL_SERIES];
    Sweeper sweep;
    Series* const base = series_base;
    const SeriesId total = headers.total;
    for (SeriesId id = 1; id < total; id++) {
        Series* s = base + id;
        if (s->width == 0) continue;
        if (s->flags & SERIES_MARKED)
            s->flags = static_cast<uint8_t>((s->flags & ~(SERIES_MARKED | SERIES_REMEMBERED)) | SERIES_OLD);
        else
            sweep.free(s, id);
    }
    sweep.finish();
    young_series.count = 0;
    young_series.listing = true;
    forget_remembered();
}

// The first young collection after the start-up's heap was taken as old
// finds the young among all headers: until then nothing is listed, so that
// a program that never collects pays nothing for the list. Out of line: it
// runs once, and its loop keeps its own registers.
[[gnu::noinline]] void sweep_unlisted() {
    const MemPool& headers = pool_table[POOL_SERIES];
    Sweeper sweep;
    Series* const base = series_base;
    const SeriesId total = headers.total;
    for (SeriesId id = 1; id < total; id++) sweep.young(base + id, id);
    sweep.finish();
    young_series.count = 0;
    young_series.listing = true;
    forget_remembered();
}

// Frees the young series not marked and makes the survivors old, leaving
// the old alone.
void sweep_young() {
    sweep_frames();
    if (!young_series.listing) {
        sweep_unlisted();
        return;
    }
    const SeriesId* list = young_series.ids;
    const size_t listed = young_series.count;
    // Kept in a register: the stores below may alias any global.
    Series* const base = series_base;
    Sweeper sweep;
    // The headers ahead, and the data of the nearer ones, which a free
    // writes into, are fetched while these are swept.
    size_t i = 0;
    for (; i + 8 < listed; i++) {
        __builtin_prefetch(base + list[i + 8], 1);
        __builtin_prefetch(base[list[i + 4]].data, 1);
        sweep.young(base + list[i], list[i]);
    }
    for (; i < listed; i++) sweep.young(base + list[i], list[i]);
    sweep.finish();
    young_series.count = 0;
    forget_remembered();
}

// The scratch result cells; closing a port runs port code that may use them.
struct SavedRoots {
    Value cells[6];
};
SavedRoots save_roots() {
    return SavedRoots{{*result_value, *spare_result, *string_result, *block_result, *integer_result, *char_result}};
}
void restore_roots(const SavedRoots& r) {
    *result_value = r.cells[0];
    *spare_result = r.cells[1];
    *string_result = r.cells[2];
    *block_result = r.cells[3];
    *integer_result = r.cells[4];
    *char_result = r.cells[5];
}

void remove_from_list(Series* list, const Value& port) {
    for (uint32_t i = 0; i < list->tail; i++)
        if (same_cell(*block_at(list, i), port)) {
            remove_series(list, i, 1);
            return;
        }
}

void close_unused_ports(Series* list) {
    for (uint32_t i = 0; i < list->tail;) {
        const Value port = *block_at(list, i);
        uint32_t* flags = port_flags(port);
        if (!flags || !(*flags & PORT_GC_CLOSE) || (*flags & PORT_STD_HANDLE)) {
            i++;
            continue;
        }
        *flags &= ~PORT_GC_CLOSE;
        const CatchState saved = CatchState::save();
        try {
            port_hooks.close(port);
        } catch (const ScriptError&) {
            saved.restore();
        }
        if ((flags = port_flags(port))) *flags |= PORT_STD_HANDLE;
        // A close that failed must not leave the port listed for ever.
        remove_from_list(list, port);
        i = 0;  // closing changes the list: start over from its head
    }
}

int64_t live_bytes() {
    uint64_t bytes = pool_table[POOL_HEAP].heap_bytes;
    for (int i = 0; i < POOL_SERIES; i++)
        bytes += uint64_t{pool_table[i].total - pool_table[i].free_count} * pool_table[i].unit_size;
    return static_cast<int64_t>(bytes);
}

}  // namespace

YoungSeries young_series;

void grow_young_series() {
    const size_t room = young_series.room ? 2 * young_series.room : 4096;
    void* ids = std::realloc(young_series.ids, room * sizeof(SeriesId));
    if (!ids) fatal_error(FATAL_NO_MEMORY, static_cast<int64_t>(room * sizeof(SeriesId)));
    young_series.ids = static_cast<SeriesId*>(ids);
    young_series.room = room;
}

void remember_old_series(Series* s) {
    s->flags |= SERIES_REMEMBERED;
    const SeriesId id = series_id(s);
    if (s->width == 16 && !written_from[id]) remembered_blocks.push_back(id);
    if (s->width == 16) written_from[id] = 1;
}

void remember_old_cells(Series* s, uint32_t from) {
    if (s->width != 16) {
        s->flags |= SERIES_REMEMBERED;  // no cells to look at again
        return;
    }
    const SeriesId id = series_id(s);
    uint32_t& written = written_from[id];
    if (written - 1 <= from) return;  // listed, from this cell or lower
    if (!written) remembered_blocks.push_back(id);
    written = from + 1;
    // From the first cell is the whole block, whose later stamps then make
    // no call (a block cleared and filled again).
    if (from == 0) s->flags |= SERIES_REMEMBERED;
}

void set_port_hooks(const PortHooks& hooks) { port_hooks = hooks; }

void request_collection() {
    mem.gc_pending = true;
    check_at_next_step();
}

void recycle_memory() {
    if (mem.gc_hold != 0) {
        request_collection();
        return;
    }
    const bool full = full_due;
    mem.collections++;
    const uint32_t series_free_before = pool_table[POOL_SERIES].free_count;
    const uint32_t frames_free_before = pool_table[POOL_FRAMES].free_count;
    mem.gc_pending = false;
    mem.gc_hold = 1;
    set_end(*block_at(protect_stack, protect_stack->tail));
    marked_or_skipped = full ? SERIES_MARKED : SERIES_MARKED | SERIES_OLD;
    visited_cells = 0;

    // Being open must not keep a port alive: the list is hidden from the main mark.
    const Value ports = *open_ports;
    const bool have_ports = ports.type == T_BLOCK;
    if (have_ports) {
        set_none(*open_ports);
        mark_series(ports.w1, false);
    }
    if (full) {
        mark_series(series_id(root_block), true);
        drain_mark_stack();
    } else {
        mark_young_roots(have_ports ? ports.w1 : 0);
        if (mem.ballast_limit == 0) check_young_marks();
    }
    uint32_t flagged = 0;
    if (have_ports) {
        *open_ports = ports;
        flagged = mark_ports(series_at(ports.w1));
    }
    const uint64_t cells = visited_cells;
    if (full)
        sweep_all();
    else
        sweep_young();
    marked_or_skipped = SERIES_MARKED;

    mem.series_freed_last = pool_table[POOL_SERIES].free_count - series_free_before;
    mem.frames_freed_last = pool_table[POOL_FRAMES].free_count - frames_free_before;
    mem.series_freed_total += mem.series_freed_last;
    mem.frames_freed_total += mem.frames_freed_last;
    // The next collection falls due once as much has been allocated as this
    // one visited (never sooner than the base ballast), so that marking costs
    // in proportion to what is allocated; a young one visits little. Once
    // the data (old garbage included) has grown to twice what the last full
    // collection left, a full one has earned its cost.
    const uint64_t live = static_cast<uint64_t>(live_bytes());
    if (full) old_bytes = live;
    full_due = live >= 2 * old_bytes;
    if (mem.ballast_limit > 0)
        mem.ballast_limit = full ? BALLAST_LIMIT : std::max<int64_t>(BALLAST_LIMIT, static_cast<int64_t>(cells * sizeof(Value)));
    mem.ballast = mem.ballast_limit;

    if (flagged && port_hooks.close) {
        const SavedRoots roots = save_roots();
        close_unused_ports(series_at(ports.w1));
        restore_roots(roots);
    }
    mem.gc_hold = 0;
}

void age_startup_heap() {
    // Nearly all the start-up makes stays live, and marking it all is most of
    // what a first full collection costs. So all of it is taken as old, as a
    // full collection would leave it, and the first collection is young;
    // what the start-up dropped waits for a full one. Every header is
    // flagged, the unused too, whose makers clear their flags.
    const MemPool& headers = pool_table[POOL_SERIES];
#pragma GCC unroll 8
    for (SeriesId id = 1; id < headers.total; id++) series_at(id)->flags |= SERIES_OLD;
    young_series.count = 0;
    forget_remembered();
    old_bytes = static_cast<uint64_t>(live_bytes());
    full_due = false;
}

void recycle_all_memory() {
    full_due = true;
    recycle_memory();
}
