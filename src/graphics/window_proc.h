// Raw input of native windows turned into events: buttons with capture and
// double clicks, motion, the wheel, keys, window moves, sizes and focus.
// It only queues events and changes record flags; no script runs here.
#pragma once
#include <cstdint>

#include "graphics/window_record.h"
#include "platform/window_backend.h"

enum EventType : uint32_t {
    EV_DOWN, EV_ALT_DOWN, EV_UP, EV_ALT_UP, EV_MOVE, EV_KEY, EV_SCROLL_LINE, EV_SCROLL_PAGE, EV_TIME, EV_CLOSE,
    EV_RESIZE, EV_OFFSET, EV_ACTIVE, EV_INACTIVE, EV_SHOW, EV_HIDE, EV_MINIMIZE, EV_MAXIMIZE,
};

// Queues an event of the record's window; (x, y) are client pixels, made
// logical here (scroll amounts are kept as given). A record no longer in
// the window list posts nothing.
void post_event(Record r, uint32_t type, uint32_t key_char, uint32_t key_code, int32_t x, int32_t y,
                uint8_t modifiers, uint32_t time_ms);
void post_time_event(Record r);
void window_proc(uint32_t window, const RawInput& input);
