// Stop-the-world mark and sweep. Marking uses an explicit stack of series to
// visit, so nesting depth never touches the machine stack.
#include "runtime/gc.h"

#include <algorithm>
#include <vector>

#include "runtime/catch_frame.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

PortHooks port_hooks;
std::vector<SeriesId> mark_stack;

void mark_series(SeriesId id, bool visit) {
    if (id == 0) return;
    Series* s = series_at(id);
    if (s->freed) fatal_error(FATAL_FREED_SERIES);
    if (s->width == 0 || (s->flags & SERIES_MARKED)) return;
    s->flags |= SERIES_MARKED;
    if (visit && s->width == 16) mark_stack.push_back(id);
}

void mark_frame(FrameId f) {
    if (f == 0) return;
    const Frame* node = frame_at(f);
    mark_series(node->words, true);
    mark_series(node->values, true);
    mark_series(node->types, false);
}

void check_width(const Series* s, uint8_t type, uint8_t want) {
    if (s->freed) fatal_error(FATAL_FREED_SERIES);
    if (s->width != 0 && s->width != want && !(want == 16 && s->width == 4))
        fatal_error(FATAL_BAD_WIDTH, want == 16 ? 16 : 1, s->width, type);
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
        if (v.type >= T_BITSET && v.type <= T_TAG) {
            check_width(series_at(v.w1), v.type, 1);
            mark_series(v.w1, false);
        } else if (v.type >= T_BLOCK) {
            check_width(series_at(v.w1), v.type, 16);
            mark_series(v.w1, true);
        }
        break;
    }
}

void drain_mark_stack() {
    while (!mark_stack.empty()) {
        const Series* s = series_at(mark_stack.back());
        mark_stack.pop_back();
        const Value* cells = block_data(s);
        for (uint32_t i = 0; i < s->tail; i++)
            if (!is_immediate(cells[i].type)) mark_cell(cells[i]);
    }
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
        if (node->values && !(series_at(node->values)->flags & SERIES_MARKED) && flags &&
            !(*flags & PORT_STD_HANDLE)) {
            *flags |= PORT_GC_CLOSE;
            flagged++;
        }
        mark_series(node->values, true);
        drain_mark_stack();
    }
    return flagged;
}

void sweep_memory() {
    const MemPool& frames = pool_table[POOL_FRAMES];
    for (FrameId f = 1; f < frames.total; f++) {
        const Frame* node = frame_at(f);
        if (node->values && !(series_at(node->values)->flags & SERIES_MARKED)) free_frame(f);
    }
    const MemPool& headers = pool_table[POOL_SERIES];
    for (SeriesId id = 1; id < headers.total; id++) {
        Series* s = series_at(id);
        if (s->width == 0) continue;
        if (s->flags & SERIES_MARKED)
            s->flags &= ~SERIES_MARKED;
        else
            free_series(s);
    }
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
    mem.collections++;
    const uint32_t series_free_before = pool_table[POOL_SERIES].free_count;
    const uint32_t frames_free_before = pool_table[POOL_FRAMES].free_count;
    mem.gc_pending = false;
    mem.gc_hold = 1;
    set_end(*block_at(protect_stack, protect_stack->tail));

    // Being open must not keep a port alive: the list is hidden from the main mark.
    const Value ports = *open_ports;
    const bool have_ports = ports.type == T_BLOCK;
    if (have_ports) {
        set_none(*open_ports);
        mark_series(ports.w1, false);
    }
    mark_series(series_id(root_block), true);
    drain_mark_stack();
    uint32_t flagged = 0;
    if (have_ports) {
        *open_ports = ports;
        flagged = mark_ports(series_at(ports.w1));
    }
    sweep_memory();

    mem.series_freed_last = pool_table[POOL_SERIES].free_count - series_free_before;
    mem.frames_freed_last = pool_table[POOL_FRAMES].free_count - frames_free_before;
    mem.series_freed_total += mem.series_freed_last;
    mem.frames_freed_total += mem.frames_freed_last;
    // The next collection falls due once as much as is live now has been
    // allocated (never sooner than the base ballast), so marking costs in
    // proportion to what is allocated: a stream of large binaries read and
    // dropped no longer marks the whole heap every few megabytes.
    if (mem.ballast_limit > 0) mem.ballast_limit = std::max<int64_t>(BALLAST_LIMIT, live_bytes());
    mem.ballast = mem.ballast_limit;

    if (flagged && port_hooks.close) {
        const SavedRoots roots = save_roots();
        close_unused_ports(series_at(ports.w1));
        restore_roots(roots);
    }
    mem.gc_hold = 0;
}
