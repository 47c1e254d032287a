// Window records, the window list and the Lumo state kept between events.
//
// A record is a block of 15 cells (a plain series, so the collector keeps
// what it holds); slot n of the window list holds the record of the window
// whose events carry n. No cell holds a pointer: cell 2 is the back end's
// window id, cell 10 an index into a side table of regions.
#pragma once
#include <cstdint>

#include "graphics/region.h"
#include "runtime/series.h"

enum RecordCell : uint32_t {
    REC_FACE, REC_FACE_SET, REC_HANDLE, REC_FLAGS, REC_IMAGE, REC_OFFSET, REC_WINDOW_SIZE, REC_LOGICAL_SIZE,
    REC_SCALE_X, REC_SCALE_Y, REC_REGIONS, REC_CAPTURE, REC_TIMER, REC_PARENT, REC_MIN_SIZE, REC_CELLS,
};

constexpr uint32_t WIN_OPEN = 0x01, WIN_ACTIVE = 0x02, WIN_RESIZE = 0x04, WIN_NO_TITLE = 0x08,
                   WIN_NO_BORDER = 0x10, WIN_LEAVE_ARMED = 0x20, WIN_ALL_OVER = 0x40, WIN_TIMER = 0x80,
                   WIN_ACTIVATE_ON_SHOW = 0x100, WIN_SIZE_MOVE = 0x200, WIN_RESIZE_PENDING = 0x400;

constexpr uint32_t WINDOW_SLOTS = 256;

using Record = Series*;

// Records and the Lumo state are written in place through these: each use
// stamps the block, so a young collection looks at it again.
inline Value* rec(Record r, RecordCell c) {
    stamp_series(r);
    return block_at(r, c);
}
inline uint32_t rec_flags(Record r) { return static_cast<uint32_t>(as_integer(*rec(r, REC_FLAGS))); }
inline void set_rec_flags(Record r, uint32_t f) { set_integer(*rec(r, REC_FLAGS), static_cast<int32_t>(f)); }
inline uint32_t rec_handle(Record r) { return static_cast<uint32_t>(as_integer(*rec(r, REC_HANDLE))); }
inline double rec_scale_x(Record r) { return as_decimal(*rec(r, REC_SCALE_X)); }
inline double rec_scale_y(Record r) { return as_decimal(*rec(r, REC_SCALE_Y)); }
inline const Value& rec_face(Record r) { return *rec(r, REC_FACE); }
inline int32_t rec_logical_w(Record r) { return pair_x(*rec(r, REC_LOGICAL_SIZE)); }
inline int32_t rec_logical_h(Record r) { return pair_y(*rec(r, REC_LOGICAL_SIZE)); }
Region* rec_clip(Record r);
Region* rec_dirty(Record r);

// The Lumo state: null before init-lumo-system.
Series* lumo_state();
enum LumoState : uint32_t {
    LS_WINDOW_LIST, LS_OVER_FACE, LS_OVER_PATH, LS_ENGAGED_FACE, LS_ENGAGED_PATH, LS_HIT_PATH, LS_RATE_LIST,
    LS_CELLS,
};
inline Value* lumo_cell(LumoState n) {
    stamp_series(lumo_state());
    return block_at(lumo_state(), n);
}
void init_lumo_state();

// The record in slot n, or null.
Record record_at(uint32_t slot);
// The slot of a record in the window list, or -1.
int32_t record_slot(Record r);
// The record whose back-end id is `handle`, or null.
Record record_of_handle(uint32_t handle);

// Milliseconds since start, the clock of events and rate faces; compared by
// unsigned 32-bit difference.
uint32_t lumo_tick();

// ---- the operations on records --------------------------------------------
// A new record in the first free slot (user error 800 "Too many windows
// open" and the option errors, reported at once).
Record make_window_record(const Value& face);
void size_window(Record r);
void free_record_slot(Record r);
Record find_face_window(const Value& face);
Record find_active_window();
bool face_in_record(Record r, const Value& face);
void attach_face_pane(Record r, const Value& face, const Value& parent);
void face_screen_offset(const Value& face, int32_t& x, int32_t& y);
void face_window_size(Record r, const Value& face, int32_t& w, int32_t& h);
void update_rate_face(Record r, const Value& face, bool add);
void remove_rate_face(Record r, const Value& face);
void forget_face_focus(const Value& face);
void notify_redraw_tree(Record r, const Value& face, uint32_t action_word, bool full);
bool call_feel_redraw(const Value& face, uint32_t action_word, int32_t x, int32_t y);
void close_window(Record r);
void close_all_windows();

// The answer of an iterated pane called with the face and an argument; the
// pane function is held by the caller.
Value call_pane(const Value& pane, const Value& face, const Value& argument);
