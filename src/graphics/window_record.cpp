/*
 * Keeps the window records, the side table of their regions and face sets, and the Lumo state
 * block that a root cell holds. Making a record claims a slot and a side entry, then reads the
 * options and sizes the window; attaching a face walks its panes to fill the face set and the rate
 * list. Rate faces of all windows share one list, while each record counts its own and runs a
 * timer that posts time events as long as it has any. init_lumo_state must come first, because
 * lumo_cell reads through the state block without a check.
 */
#include "graphics/window_record.h"

#include <unordered_set>
#include <vector>

#include "boot_index.h"
#include "graphics/face.h"
#include "platform/event_loop.h"
#include "platform/window_backend.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

void post_time_event(Record r);

namespace {

constexpr uint32_t TEXT_TOO_MANY_WINDOWS = 26;
constexpr uint32_t TEXT_BAD_OPTION_VALUE = 29;
constexpr uint32_t TEXT_BAD_PARENT_OPTION = 30;
constexpr uint32_t TEXT_BAD_PARENT_VALUE = 31;
constexpr uint32_t TEXT_BAD_MIN_SIZE = 32;
constexpr uint32_t FIRST_WINDOW_TIMER = 0x1000;
constexpr int64_t WINDOW_TIMER_MS = 20;

// Per record, what no cell may hold: its regions and the frames of its face
// set (the block in cell 1 keeps the faces alive; this answers membership).
struct RecordSide {
    Region* clip = nullptr;
    Region* dirty = nullptr;
    std::unordered_set<FrameId> faces;
    // A free entry stays in the vector with its regions, and the reuse check in attach skips it.
    bool used = false;
};
std::vector<RecordSide> sides;

// Null until init_lumo_state runs; everything the state block refers to is reached from here.
Value* state_root = nullptr;
const int64_t start_ms = monotonic_ms();
uint32_t next_timer_id = FIRST_WINDOW_TIMER;

// Needs an integer in REC_REGIONS, which free_record_slot replaces with none. The reference must
// not be kept across new_side, since growing the vector can move its entries.
RecordSide& side_of(Record r) { return sides[static_cast<uint32_t>(as_integer(*rec(r, REC_REGIONS)))]; }

// Reuses the first free entry before growing. Entries are not erased, so the indexes stored in
// records stay right.
uint32_t new_side() {
    for (uint32_t i = 0; i < sides.size(); i++) {
        if (sides[i].used) continue;
        sides[i].used = true;
        return i;
    }
    sides.push_back(RecordSide{region_new(), region_new(), {}, true});
    return static_cast<uint32_t>(sides.size() - 1);
}

Series* window_list() { return series_of(*lumo_cell(LS_WINDOW_LIST)); }

Series* new_block(uint32_t capacity) {
    // The extra cell is for the end marker.
    Series* s = make_series(capacity + 1, sizeof(Value));
    set_end(*block_at(s, 0));
    return s;
}

bool word_is(const Value& v, uint32_t bw) {
    return is_word_type(v.type) && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[bw]);
}

// The record is already in the window list when its options are read, so its slot and side entry
// are given back before the error is raised; otherwise each failed attempt would use up a slot.
[[noreturn]] void option_error(Record r, uint32_t text) {
    free_record_slot(r);
    raise_message_error(boot_text(text));
}

// Takes a single word or a block of words. A value of another type leaves the list empty, which
// gives a window with no option flags.
void read_options(Record r, const Value& face) {
    const Value options = *face_field(face, FACE_OPTIONS);
    std::vector<Value> list;
    if (is_word_type(options.type)) {
        list.push_back(options);
    } else if (options.type == T_BLOCK) {
        const Series* s = series_of(options);
        for (uint32_t i = index_of(options); i < s->tail; i++) list.push_back(*block_at(s, i));
    }
    uint32_t flags = 0;
    for (size_t i = 0; i < list.size(); i++) {
        const Value& v = list[i];
        if (!is_word_type(v.type)) option_error(r, TEXT_BAD_OPTION_VALUE);
        if (word_is(v, BW_RESIZE)) {
            flags |= WIN_RESIZE;
        } else if (word_is(v, BW_NO_TITLE)) {
            flags |= WIN_NO_TITLE;
        } else if (word_is(v, BW_NO_BORDER)) {
            flags |= WIN_NO_BORDER;
        } else if (word_is(v, BW_ALL_OVER)) {
            flags |= WIN_ALL_OVER;
        } else if (word_is(v, BW_ACTIVATE_ON_SHOW)) {
            flags |= WIN_ACTIVATE_ON_SHOW;
        } else if (word_is(v, BW_PARENT)) {
            // Stepping i here consumes the argument, so the loop goes on behind it: in a list of
            // min-size, 100x80, resize, i goes from 0 to 1 and then to 2.
            if (++i >= list.size()) option_error(r, TEXT_BAD_PARENT_OPTION);
            Value parent = list[i];
            // The word none and the value none both store true in REC_PARENT, which sets an
            // explicit "no parent" apart from the none the cell starts with.
            if (word_is(parent, BW_NONE)) set_none(parent);
            if (parent.type == T_NONE) {
                *rec(r, REC_PARENT) = *true_value;
            } else if (parent.type == T_OBJECT) {
                *rec(r, REC_PARENT) = parent;
            } else {
                option_error(r, TEXT_BAD_PARENT_VALUE);
            }
        } else if (word_is(v, BW_MIN_SIZE)) {
            if (++i >= list.size() || list[i].type != T_PAIR) option_error(r, TEXT_BAD_MIN_SIZE);
            *rec(r, REC_MIN_SIZE) = list[i];
        } else {
            option_error(r, TEXT_BAD_OPTION_VALUE);
        }
    }
    // Stored once at the end, replacing the whole flag word, so it must run before other flags are
    // set.
    set_rec_flags(r, flags);
}

int32_t pane_arity_guard = 0;  // depth of nested attachments, against cyclic trees

void attach(Record r, const Value& face, const Value& parent, bool top);

void attach_value(Record r, const Value& v, const Value& parent) {
    Value face;
    if (face_check(v, &face)) attach(r, face, parent, false);
}

void attach_pane(Record r, const Value& face) {
    const Value pane = *face_field(face, FACE_PANE);
    if (pane.type == T_OBJECT) {
        attach_value(r, pane, face);
    } else if (pane.type == T_BLOCK) {
        // Attaching an item can run pane functions, so the tail and the cell are read again at
        // each step and the item is copied first.
        for (uint32_t i = index_of(pane); i < series_of(pane)->tail; i++) {
            const Value item = *block_at(series_of(pane), i);
            attach_value(r, item, face);
        }
    } else if (pane.type == T_FUNCTION) {
        // An iterated pane is asked once, with 1; its answer may be a single face or a block of
        // faces.
        Value one;
        set_integer(one, 1);
        const Value answer = call_pane(pane, face, one);
        if (answer.type == T_BLOCK) {
            // The answer may be a fresh block that nothing else refers to, so it is saved while
            // its faces are attached.
            const uint32_t depth = protect_depth();
            save_value(answer);
            for (uint32_t i = index_of(answer); i < series_of(answer)->tail; i++) {
                const Value item = *block_at(series_of(answer), i);
                attach_value(r, item, face);
            }
            restore_protect_depth(depth);
        } else {
            attach_value(r, answer, face);
        }
    }
}

// A face may be in one place only: if any used side entry has it, in this window or another, the
// error is raised. Inserting it before going down to its pane also catches a face that contains
// itself. The top face skips the test, as attach_face_pane has just emptied its set.
void attach(Record r, const Value& face, const Value& parent, bool top) {
    const FrameId f = frame_of(face);
    if (!top) {
        for (const RecordSide& s : sides)
            if (s.used && s.faces.count(f)) raise_error_arg(ERR_FACE_REUSED, *face_field(face, FACE_TEXT));
    }
    side_of(r).faces.insert(f);
    append_value(series_of(*rec(r, REC_FACE_SET)), face);
    update_rate_face(r, face, true);
    *face_field(face, FACE_PARENT) = parent;
    if (++pane_arity_guard > 4096) {
        pane_arity_guard = 0;
        raise_error_arg(ERR_FACE_REUSED, *face_field(face, FACE_TEXT));
    }
    // Lowers the count when this call ends, so siblings start from the same depth and only nesting
    // adds up.
    struct Leave {
        ~Leave() { pane_arity_guard--; }
    } leave;
    attach_pane(r, face);
}

// Timers are matched by id and not by record, so a tick whose window has gone finds no owner and
// stops its own timer.
void on_window_timer(uint32_t id) {
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (r && (rec_flags(r) & WIN_TIMER) && static_cast<uint32_t>(pair_x(*rec(r, REC_TIMER))) == id) {
            post_time_event(r);
            return;
        }
    }
    kill_timer(id);
}

// REC_TIMER is a pair: x is the timer id, y the number of rate faces. The cell starts as integer
// 0, which reads as a count of 0. Whether the id is live is told by WIN_TIMER alone, as stopping
// leaves the pair in place.
void window_timer(Record r, bool on) {
    uint32_t flags = rec_flags(r);
    Value* timer = rec(r, REC_TIMER);
    const int32_t count = timer->type == T_PAIR ? pair_y(*timer) : 0;
    if (on) {
        if (flags & WIN_TIMER) return;
        const uint32_t id = next_timer_id++;
        // After the 32-bit counter wraps to 0, ids start at 0x1000 again and the lower ones stay
        // unused.
        if (next_timer_id < FIRST_WINDOW_TIMER) next_timer_id = FIRST_WINDOW_TIMER;
        set_pair(*timer, static_cast<int32_t>(id), count);
        set_timer(id, WINDOW_TIMER_MS, on_window_timer);
        set_rec_flags(r, flags | WIN_TIMER);
    } else {
        if (flags & WIN_TIMER) kill_timer(static_cast<uint32_t>(pair_x(*timer)));
        set_rec_flags(r, flags & ~WIN_TIMER);
    }
}

void set_timer_count(Record r, int32_t count) {
    Value* timer = rec(r, REC_TIMER);
    set_pair(*timer, timer->type == T_PAIR ? pair_x(*timer) : 0, count);
}

int32_t timer_count(Record r) {
    const Value* timer = rec(r, REC_TIMER);
    return timer->type == T_PAIR ? pair_y(*timer) : 0;
}

// The position of the face in the rate list, or -1.
int32_t rate_entry(const Value& face) {
    // Entries take two cells, the face and then a pair of start tick and interval, so the timer is
    // found at the returned position plus one.
    const Series* list = series_of(*lumo_cell(LS_RATE_LIST));
    for (uint32_t i = 0; i + 1 < list->tail; i += 2)
        if (same_face(*block_at(list, i), face)) return static_cast<int32_t>(i);
    return -1;
}

// Faces below a face, for walks that do not call iterated panes more than once.
template <class F>
void each_subface(const Value& face, F&& f) {
    const Value pane = *face_field(face, FACE_PANE);
    Value sub;
    if (pane.type == T_OBJECT) {
        if (face_check(pane, &sub)) f(sub);
    } else if (pane.type == T_BLOCK) {
        for (uint32_t i = index_of(pane); i < series_of(pane)->tail; i++)
            if (face_check(*block_at(series_of(pane), i), &sub)) f(sub);
    } else if (pane.type == T_FUNCTION) {
        Value one;
        set_integer(one, 1);
        const Value answer = call_pane(pane, face, one);
        if (answer.type == T_BLOCK) {
            const uint32_t depth = protect_depth();
            save_value(answer);
            for (uint32_t i = index_of(answer); i < series_of(answer)->tail; i++)
                if (face_check(*block_at(series_of(answer), i), &sub)) f(sub);
            restore_protect_depth(depth);
        } else if (face_check(answer, &sub)) {
            f(sub);
        }
    }
}

// Accepts the same two types that call_feel_redraw can run.
bool has_redraw_feel(const Value& face) {
    const Value* redraw = sub_field(face, FACE_FEEL, FEEL_REDRAW);
    return redraw && (redraw->type == T_FUNCTION || redraw->type == T_BLOCK);
}

// Answers whether no face at or below this one has a redraw feel.
bool notify(Record r, const Value& face, uint32_t action, bool full, int depth) {
    // The face's own feel runs before the flag is tested, because FACE_NO_REDRAW speaks only of
    // the faces below. If B with a feel lies in A, the full walk clears the flag on A and may set
    // it on B, and a later short walk still reaches B and calls it.
    call_feel_redraw(face, action, 0, 0);
    if (depth > 4096) return true;
    Value* flags = face_field(face, FACE_FLAGS);
    if (!full && flags->type == T_INTEGER && (as_integer(*flags) & FACE_NO_REDRAW)) return true;
    bool none_below = true;
    each_subface(face, [&](const Value& sub) {
        if (has_redraw_feel(sub)) none_below = false;
        if (!notify(r, sub, action, full, depth + 1)) none_below = false;
    });
    if (full) {
        // The feels below have run in between, so the field is fetched again rather than reused.
        flags = face_field(face, FACE_FLAGS);
        const int32_t old = flags->type == T_INTEGER ? as_integer(*flags) : 0;
        set_integer(*flags, none_below ? old | FACE_NO_REDRAW : old & ~FACE_NO_REDRAW);
    }
    return none_below && !has_redraw_feel(face);
}

void empty_path(LumoState cell) {
    Series* path = series_of(*lumo_cell(cell));
    clear_series(path);
}

}  // namespace

Region* rec_clip(Record r) { return side_of(r).clip; }
Region* rec_dirty(Record r) { return side_of(r).dirty; }

Series* lumo_state() { return state_root && state_root->type == T_BLOCK ? series_of(*state_root) : nullptr; }

// A second call keeps the root cell but replaces the whole state with empty blocks.
void init_lumo_state() {
    if (!state_root) state_root = alloc_root_value();
    GcHold hold;
    Series* state = new_block(LS_CELLS);
    for (uint32_t i = 0; i < LS_CELLS; i++) append_none(state);
    // Has to precede the lumo_cell calls below, which find the block through this root.
    set_series(*state_root, T_BLOCK, series_id(state));
    Series* list = new_block(WINDOW_SLOTS);
    for (uint32_t i = 0; i < WINDOW_SLOTS; i++) append_none(list);
    set_series(*lumo_cell(LS_WINDOW_LIST), T_BLOCK, series_id(list));
    for (LumoState path : {LS_OVER_PATH, LS_ENGAGED_PATH, LS_HIT_PATH})
        set_series(*lumo_cell(path), T_BLOCK, series_id(new_block(5)));
    set_series(*lumo_cell(LS_RATE_LIST), T_BLOCK, series_id(new_block(8)));
}

// Gives null before the state exists, for a slot out of range and for an empty slot, so loops over
// the slots need no test of their own.
Record record_at(uint32_t slot) {
    if (!lumo_state() || slot >= WINDOW_SLOTS) return nullptr;
    const Value* v = block_at(window_list(), slot);
    return v->type == T_BLOCK ? series_of(*v) : nullptr;
}

int32_t record_slot(Record r) {
    if (!lumo_state()) return -1;
    const Series* list = window_list();
    for (uint32_t i = 0; i < WINDOW_SLOTS && i < list->tail; i++) {
        const Value* v = block_at(list, i);
        if (v->type == T_BLOCK && series_of(*v) == r) return static_cast<int32_t>(i);
    }
    return -1;
}

Record record_of_handle(uint32_t handle) {
    // A record without a native window has 0 in its handle cell, so looking up 0 would otherwise
    // find such a record.
    if (!handle) return nullptr;
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (r && rec_handle(r) == handle) return r;
    }
    return nullptr;
}

// Cut to 32 bits, the count wraps after about 49.7 days.
uint32_t lumo_tick() { return static_cast<uint32_t>(monotonic_ms() - start_ms); }

// The search for a slot comes first, so a full list raises its error before anything is allocated.
Record make_window_record(const Value& face) {
    Series* list = window_list();
    uint32_t slot = 0;
    while (slot < WINDOW_SLOTS && block_at(list, slot)->type == T_BLOCK) slot++;
    if (slot == WINDOW_SLOTS) raise_message_error(boot_text(TEXT_TOO_MANY_WINDOWS));
    Record r;
    {
        GcHold hold;
        r = new_block(REC_CELLS);
        // Integer 0 everywhere lets flags, handle, capture and timer be read at once as "nothing
        // yet".
        for (uint32_t i = 0; i < REC_CELLS; i++) {
            Value zero;
            set_integer(zero, 0);
            append_value(r, zero);
        }
        set_none(*rec(r, REC_PARENT));
        set_none(*rec(r, REC_MIN_SIZE));
        set_integer(*rec(r, REC_REGIONS), static_cast<int32_t>(new_side()));
        region_clear(rec_clip(r));
        region_clear(rec_dirty(r));
        side_of(r).faces.clear();
        *rec(r, REC_FACE) = face;
        set_series(*rec(r, REC_FACE_SET), T_BLOCK, series_id(new_block(8)));
        set_series(*block_at(list, slot), T_BLOCK, series_id(r));
        // The slot was written through block_at, which does not go through a stamping accessor, so
        // the list is stamped by hand.
        stamp_series(list);
    }
    read_options(r, face);
    Value offset = *face_field(face, FACE_OFFSET);
    // A missing offset becomes 20x20 and is written back to the face; the old offset gets the same
    // value, so the two start out equal.
    if (offset.type != T_PAIR) set_pair(offset, 20, 20);
    *rec(r, REC_OFFSET) = offset;
    *face_field(face, FACE_OFFSET) = offset;
    *face_field(face, FACE_OLD_OFFSET) = offset;
    size_window(r);
    return r;
}

// A face without a pair for its size gets 640x400, written back to it. A span at least as large in
// both directions becomes the logical size: size 400x300 with span 800x600 gives scales of 2.0, so
// pixel (100, 50) is logical (200, 100). A span of 800x200 would be ignored altogether.
void size_window(Record r) {
    const Value face = rec_face(r);
    Value size = *face_field(face, FACE_SIZE);
    if (size.type != T_PAIR) {
        set_pair(size, 640, 400);
        *face_field(face, FACE_SIZE) = size;
    }
    const int32_t w = pair_x(size), h = pair_y(size);
    int32_t lw = w, lh = h;
    const Value span = *face_field(face, FACE_SPAN);
    if (span.type == T_PAIR && pair_x(span) >= w && pair_y(span) >= h) {
        lw = pair_x(span);
        lh = pair_y(span);
    }
    set_pair(*rec(r, REC_WINDOW_SIZE), w, h);
    set_pair(*rec(r, REC_LOGICAL_SIZE), lw, lh);
    // A width or height of 0 skips the division and gives scale 1.0.
    const double sx = w > 0 ? static_cast<double>(lw) / w : 1.0, sy = h > 0 ? static_cast<double>(lh) / h : 1.0;
    set_decimal(*rec(r, REC_SCALE_X), sx < 1.0 ? 1.0 : sx);
    set_decimal(*rec(r, REC_SCALE_Y), sy < 1.0 ? 1.0 : sy);
    *rec(r, REC_IMAGE) = *make_image(w, h);
    // The clip is in logical units, while the image above has the window's own size.
    region_clear(rec_clip(r));
    region_add_rect(rec_clip(r), 0, 0, lw, lh);
}

// May be called again for the same record: by then the slot lookup fails and REC_REGIONS is none,
// so nothing more happens. The regions are emptied but kept for the next record that takes the
// entry.
void free_record_slot(Record r) {
    const int32_t slot = record_slot(r);
    if (slot >= 0) set_none(*block_at(window_list(), static_cast<uint32_t>(slot)));
    Value* regions = rec(r, REC_REGIONS);
    if (regions->type == T_INTEGER && static_cast<uint32_t>(as_integer(*regions)) < sides.size()) {
        RecordSide& s = side_of(r);
        region_clear(s.clip);
        region_clear(s.dirty);
        s.faces.clear();
        s.used = false;
        set_none(*regions);
    }
}

bool face_in_record(Record r, const Value& face) {
    if (rec(r, REC_REGIONS)->type != T_INTEGER) return false;
    // The window face is compared directly, so it is found even before it has been attached to the
    // set.
    return same_face(rec_face(r), face) || side_of(r).faces.count(frame_of(face)) > 0;
}

Record find_face_window(const Value& face) {
    if (face.type != T_OBJECT) return nullptr;
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (r && face_in_record(r, face)) return r;
    }
    return nullptr;
}

Record find_active_window() {
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (r && (rec_flags(r) & WIN_ACTIVE)) return r;
    }
    return nullptr;
}

void attach_face_pane(Record r, const Value& face, const Value& parent) {
    // Attaching the window's own face without a parent starts the set afresh, so showing a window
    // again does not report its faces as reused. In other cases the faces are added to the set
    // that is there.
    const bool top = parent.type == T_NONE && same_face(face, rec_face(r));
    if (top) {
        side_of(r).faces.clear();
        clear_series(series_of(*rec(r, REC_FACE_SET)));
    }
    attach(r, face, parent, top);
}

// Climbs the parents, adding each offset and the parent's edge. A face at 10x10 in a panel at
// 30x40 with an edge of 2x2, in a window without an edge, gives 42x52. The topmost face's own
// offset is left out, so the result is relative to that face. Sums are made in 64 bits, and the
// step limit ends the walk in a cyclic tree.
void face_screen_offset(const Value& face, int32_t& x, int32_t& y) {
    x = y = 0;
    Value f = face;
    for (int depth = 0; depth < 4096; depth++) {
        const Value parent = *face_field(f, FACE_PARENT);
        if (parent.type != T_OBJECT) return;
        int32_t dx, dy, ex, ey;
        face_pair(face_field(f, FACE_OFFSET), dx, dy);
        face_edge_size(parent, ex, ey);
        x = face_coord(int64_t{x} + dx + ex);
        y = face_coord(int64_t{y} + dy + ey);
        f = parent;
    }
}

void face_window_size(Record r, const Value& face, int32_t& w, int32_t& h) {
    // The window face answers with its logical size, which is the span when size_window took one.
    // A null record falls through to the size field.
    if (r && same_face(face, rec_face(r))) {
        w = rec_logical_w(r);
        h = rec_logical_h(r);
        return;
    }
    face_pair(face_field(face, FACE_SIZE), w, h);
}

void update_rate_face(Record r, const Value& face, bool add) {
    const int32_t entry = rate_entry(face);
    const Value rate = *face_field(face, FACE_RATE);
    if (!add || (rate.type != T_INTEGER && rate.type != T_TIME)) {
        if (entry >= 0) remove_rate_face(r, face);
        return;
    }
    int32_t interval;
    if (rate.type == T_INTEGER) {
        // An integer is a number of ticks per second: 4 gives 250 ms and 30 gives 33 ms, while 0
        // is taken as 1 ms.
        interval = as_integer(rate) == 0 ? 1 : 1000 / as_integer(rate);
    } else {
        const int64_t ms = int64_t{time_seconds(rate)} * 1000 + time_nanoseconds(rate) / 1000000;
        interval = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : static_cast<int32_t>(ms);
    }
    Series* list = series_of(*lumo_cell(LS_RATE_LIST));
    if (entry < 0) {
        Value timer;
        // A new entry starts its clock now. A face already listed keeps its tick and only gets the
        // new interval, so attaching it again does not delay it, and it is not counted twice.
        set_pair(timer, static_cast<int32_t>(lumo_tick()), interval);
        append_value(list, face);
        append_value(series_of(*lumo_cell(LS_RATE_LIST)), timer);
        set_timer_count(r, timer_count(r) + 1);
    } else {
        Value* timer = block_at(list, static_cast<uint32_t>(entry) + 1);
        set_pair(*timer, pair_x(*timer), interval);
    }
    window_timer(r, true);
}

void remove_rate_face(Record r, const Value& face) {
    const int32_t entry = rate_entry(face);
    if (entry < 0) return;
    remove_series(series_of(*lumo_cell(LS_RATE_LIST)), static_cast<uint32_t>(entry), 2);
    // Without a record only the list entry goes; no count is lowered and no timer stopped.
    if (!r) return;
    const int32_t count = timer_count(r) - 1;
    set_timer_count(r, count < 0 ? 0 : count);
    if (count <= 0) window_timer(r, false);
}

void forget_face_focus(const Value& face) {
    // The face's path is emptied together with its cell, so no path outlives the face it belongs
    // to.
    if (same_face(*lumo_cell(LS_OVER_FACE), face)) {
        set_none(*lumo_cell(LS_OVER_FACE));
        empty_path(LS_OVER_PATH);
    }
    if (same_face(*lumo_cell(LS_ENGAGED_FACE), face)) {
        set_none(*lumo_cell(LS_ENGAGED_FACE));
        empty_path(LS_ENGAGED_PATH);
    }
    each_subface(face, [](const Value& sub) { forget_face_focus(sub); });
}

void notify_redraw_tree(Record r, const Value& face, uint32_t action_word, bool full) {
    notify(r, face, action_word, full, 0);
}

bool call_feel_redraw(const Value& face, uint32_t action_word, int32_t x, int32_t y) {
    const Value* feel = face_field(face, FACE_FEEL);
    if (feel->type != T_OBJECT) return false;
    const Value redraw = *field(*feel, FEEL_REDRAW);
    if (redraw.type == T_FUNCTION) {
        Value word, offset;
        make_word_cell(word, boot_word_symbols[action_word]);
        set_pair(offset, x, y);
        // The face is saved while the feel runs, since that code can change or drop what referred
        // to it.
        const uint32_t depth = protect_depth();
        save_value(face);
        const Value* args[] = {&face, &word, &offset};
        apply_function(redraw, args, 3);
        restore_protect_depth(depth);
        return true;
    }
    if (redraw.type == T_BLOCK) {
        // A block is evaluated without being given the face, word or offset.
        do_block(series_of(redraw), index_of(redraw));
        return true;
    }
    return false;
}

void close_window(Record r) {
    // Copied now, because the cell is cleared below while the screen pane still has to be searched
    // for this face.
    const Value face = rec_face(r);
    Series* list = series_of(*lumo_cell(LS_RATE_LIST));
    // Must run before free_record_slot, after which face_in_record answers false. After a removal
    // i stays, as the next entry has moved into its place.
    for (uint32_t i = 0; i + 1 < list->tail;) {
        if (face_in_record(r, *block_at(list, i)))
            remove_series(list, i, 2);
        else
            i += 2;
    }
    window_timer(r, false);
    const uint32_t handle = rec_handle(r);
    if (handle) face_window_backend().destroy(handle);
    set_integer(*rec(r, REC_HANDLE), 0);
    set_rec_flags(r, rec_flags(r) & ~WIN_OPEN);
    free_record_slot(r);
    if (Value* screen = lumo_field(LUMO_SCREEN_FACE)) {
        Value* pane = face_field(*screen, FACE_PANE);
        if (pane->type == T_BLOCK) {
            Series* s = series_of(*pane);
            for (uint32_t i = index_of(*pane); i < s->tail; i++) {
                if (!same_face(*block_at(s, i), face)) continue;
                remove_series(s, i, 1);
                break;
            }
        }
    }
    // A record that is still referred to elsewhere would otherwise keep the face and its image
    // alive.
    set_none(*rec(r, REC_FACE));
    set_none(*rec(r, REC_IMAGE));
    // Cleared whichever window the faces belonged to.
    set_none(*lumo_cell(LS_OVER_FACE));
    set_none(*lumo_cell(LS_ENGAGED_FACE));
    empty_path(LS_OVER_PATH);
    empty_path(LS_ENGAGED_PATH);
}

// Does less than close_window: the rate list, the screen pane and the over and engaged cells are
// left as they are.
void close_all_windows() {
    if (!lumo_state()) return;
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (!r) continue;
        window_timer(r, false);
        if (rec_handle(r)) face_window_backend().destroy(rec_handle(r));
        set_integer(*rec(r, REC_HANDLE), 0);
        free_record_slot(r);
    }
}

Value call_pane(const Value& pane, const Value& face, const Value& argument) {
    const uint32_t depth = protect_depth();
    save_value(pane);
    save_value(face);
    const Value* args[] = {&face, &argument};
    // The answer is copied out and no longer protected on return, so a caller that goes through a
    // block answer must save it, as attach_pane and each_subface do.
    const Value answer = *apply_function(pane, args, 2);
    restore_protect_depth(depth);
    return answer;
}
