/*
 * Translates raw input of a native window into queued events. window_proc finds the record by
 * handle, reads its flags once and switches on the kind of input; post_event then turns the record
 * into its slot number, scales the position and queues the event. The capture cell ties a release
 * to the press before it, and last_click carries the previous press from one call to the next.
 * Exposes queue nothing: paint copies the record's image straight to the window.
 */
#include "graphics/window_proc.h"

#include <cstdlib>

#include "graphics/compositor.h"
#include "graphics/face.h"
#include "host/event_queue.h"
#include "runtime/image_pixels.h"

namespace {

constexpr uint32_t DOUBLE_CLICK_MS = 500;
constexpr int32_t DOUBLE_CLICK_PIXELS = 4;
constexpr int32_t WHEEL_LINES = 3;
constexpr int32_t FAR_AWAY = 32767;  // a move there leaves every face
constexpr uint8_t DOUBLE_CLICK = 64;

// One value serves all windows, so the window id takes part in the double-click test. With valid
// false the next press cannot be the second of a pair.
struct LastClick {
    uint32_t window = 0;
    uint32_t time = 0;
    int32_t x = 0, y = 0;
    bool valid = false;
} last_click;

// 0 means no button is held, 2 a press of button 1 and 3 a press of button 3.
int32_t capture(Record r) { return as_integer(*rec(r, REC_CAPTURE)); }
void set_capture(Record r, int32_t c) { set_integer(*rec(r, REC_CAPTURE), c); }

void paint(Record r, const RawInput& in) {
    const Value image = *rec(r, REC_IMAGE);
    if (image.type != T_IMAGE || !rec_handle(r)) return;
    const auto iw = static_cast<int32_t>(image_width(image)), ih = static_cast<int32_t>(image_height(image));
    // The exposed rectangle is cut to the image: x = -5 with width 20 gives x1 = 0 and x2 = 15, so
    // 15 columns are copied.
    const int32_t x1 = in.x < 0 ? 0 : in.x, y1 = in.y < 0 ? 0 : in.y;
    const int32_t x2 = in.x + in.width > iw ? iw : in.x + in.width, y2 = in.y + in.height > ih ? ih : in.y + in.height;
    if (x2 > x1 && y2 > y1) face_window_backend().blit(rec_handle(r), image_pixels(image), iw, x1, y1, x2 - x1, y2 - y1);
}

}  // namespace

void post_event(Record r, uint32_t type, uint32_t key_char, uint32_t key_code, int32_t x, int32_t y,
                uint8_t modifiers, uint32_t time_ms) {
    const int32_t slot = record_slot(r);
    if (slot < 0) return;
    // For scrolling, y is an amount and not a position, so scaling would change how far it
    // scrolls.
    if (type != EV_SCROLL_LINE && type != EV_SCROLL_PAGE) {
        // The event keeps 16 bits of each.
        auto logical = [](double v) {
            // Adding a half before the truncating cast rounds halves away from zero: 3 at scale
            // 1.5 is 4.5 and becomes 5. FAR_AWAY stays 32767 at larger scales because of the
            // clamp.
            v += v < 0 ? -0.5 : 0.5;
            return v > 32767 ? 32767 : v < -32768 ? -32768 : static_cast<int32_t>(v);
        };
        x = logical(rec_scale_x(r) * x);
        y = logical(rec_scale_y(r) * y);
    }
    // The mask keeps the high four bits, among them DOUBLE_CLICK (64 is 0x40).
    queue_event(static_cast<uint32_t>(slot), type, key_char, key_code, x, y, modifiers & 0xF0, time_ms);
}

void post_time_event(Record r) { post_event(r, EV_TIME, 0, 0, 0, 0, 0, lumo_tick()); }

void window_proc(uint32_t window, const RawInput& in) {
    Record r = record_of_handle(window);
    if (!r) return;
    const uint32_t flags = rec_flags(r);
    const bool active = flags & WIN_ACTIVE;
    const uint32_t now = lumo_tick();
    const uint8_t mods = in.modifiers & (RAW_SHIFT | RAW_CONTROL);
    switch (in.kind) {
    case RAW_BUTTON_DOWN:
        if (in.button == 1 && active && capture(r) == 0) {
            // The unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x64 is 356
            // ms. Distances are in client pixels, before scaling.
            const bool twice = last_click.valid && last_click.window == window &&
                               now - last_click.time <= DOUBLE_CLICK_MS &&
                               std::abs(in.x - last_click.x) <= DOUBLE_CLICK_PIXELS &&
                               std::abs(in.y - last_click.y) <= DOUBLE_CLICK_PIXELS;
            // A third click starts a new pair.
            last_click = LastClick{window, now, in.x, in.y, !twice};
            post_event(r, EV_DOWN, 0, 0, in.x, in.y, mods | (twice ? DOUBLE_CLICK : 0), now);
            set_capture(r, 2);
        } else if (in.button == 3 && capture(r) == 0) {
            post_event(r, EV_ALT_DOWN, 0, 0, in.x, in.y, mods, now);
            set_capture(r, 3);
        }
        break;
    case RAW_BUTTON_UP:
        // A release counts only for the button that holds the capture, so one whose press was
        // ignored posts nothing.
        if (in.button == 1 && capture(r) == 2) {
            post_event(r, EV_UP, 0, 0, in.x, in.y, mods, now);
            set_capture(r, 0);
        } else if (in.button == 3 && capture(r) == 3) {
            post_event(r, EV_ALT_UP, 0, 0, in.x, in.y, mods, now);
            set_capture(r, 0);
        }
        break;
    case RAW_MOTION:
        if (!active) break;
        post_event(r, EV_MOVE, 0, 0, in.x, in.y, mods, now);
        set_rec_flags(r, rec_flags(r) | WIN_LEAVE_ARMED);
        break;
    case RAW_LEAVE:
        if (!active) break;
        post_event(r, EV_MOVE, 0, 0, in.x, in.y, mods, now);
        set_rec_flags(r, rec_flags(r) & ~WIN_LEAVE_ARMED);
        break;
    case RAW_WHEEL: {
        if (!active || in.amount == 0) break;
        const bool page = mods & RAW_CONTROL;
        // An amount of 2 scrolls 6 lines, 2 lines with shift, or 2 pages with control.
        const int32_t n = page || (mods & RAW_SHIFT) ? in.amount : in.amount * WHEEL_LINES;
        post_event(r, page ? EV_SCROLL_PAGE : EV_SCROLL_LINE, 0, 0, 0, n, mods, now);
        break;
    }
    case RAW_KEY:
        if (!active) break;
        if (in.key == KEY_DELETE)
            post_event(r, EV_KEY, 127, 0, in.x, in.y, mods, now);
        else
            post_event(r, EV_KEY, 0, in.key, in.x, in.y, mods, now);
        break;
    case RAW_CHAR:
        if (!active) break;
        // 127 becomes 8 here, which keeps it apart from the 127 that KEY_DELETE posts.
        post_event(r, EV_KEY, in.key == 127 ? 8 : in.key & 0xFF, 0, in.x, in.y, mods, now);
        break;
    case RAW_CLOSE:
        if (flags & WIN_OPEN) post_event(r, EV_CLOSE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_MOVED:
        if (in.x > -31000 && in.y > -31000) post_event(r, EV_OFFSET, 0, 0, in.x, in.y, mods, now);
        break;
    case RAW_RESIZED:
        // Resizes during a drag only set a flag, so many of them end in one EV_RESIZE when the
        // drag stops.
        if (flags & WIN_SIZE_MOVE)
            set_rec_flags(r, flags | WIN_RESIZE_PENDING);
        else
            post_event(r, EV_RESIZE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_MINIMIZED:
        post_event(r, EV_MINIMIZE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_MAXIMIZED:
        post_event(r, EV_RESIZE, 0, 0, 0, 0, mods, now);
        post_event(r, EV_MAXIMIZE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_SIZE_MOVE_START:
        set_rec_flags(r, flags | WIN_SIZE_MOVE);
        break;
    case RAW_SIZE_MOVE_END:
        set_rec_flags(r, flags & ~(WIN_SIZE_MOVE | WIN_RESIZE_PENDING));
        if (flags & WIN_RESIZE_PENDING) post_event(r, EV_RESIZE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_FOCUS_IN:
        set_rec_flags(r, (flags & ~WIN_ACTIVE) | WIN_ACTIVE | WIN_LEAVE_ARMED);
        post_event(r, EV_ACTIVE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_FOCUS_OUT:
        set_rec_flags(r, flags & ~WIN_ACTIVE);
        // A held button gets its release before EV_INACTIVE, so no press stays open; without one,
        // the far move takes the pointer off the faces.
        if (capture(r) == 2) {
            post_event(r, EV_UP, 0, 0, in.x, in.y, mods, now);
        } else if (capture(r) == 3) {
            post_event(r, EV_ALT_UP, 0, 0, in.x, in.y, mods, now);
        } else {
            post_event(r, EV_MOVE, 0, 0, FAR_AWAY, FAR_AWAY, mods, now);
        }
        set_capture(r, 0);
        post_event(r, EV_INACTIVE, 0, 0, 0, 0, mods, now);
        break;
    case RAW_EXPOSE:
        paint(r, in);
        break;
    }
}
