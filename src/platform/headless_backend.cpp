/*
 * Plays the part of a window system in memory: calls change a window's record and hand the
 * resulting events straight to deliver_raw_input, with no queue except for the focus of new
 * windows. Calls on existing windows go through find, which first delivers that pending focus and
 * then turns the id into a record. The records live in one vector, and a test reads them or
 * injects input through the last two functions.
 */
#include "platform/headless_backend.h"

#include <vector>

namespace {

constexpr int32_t SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;

// Closing a window only clears its open flag. The slot stays, so ids are not used twice and the
// state can still be read afterwards.
std::vector<HeadlessWindow> windows;  // id n at n - 1

// A new window's focus is reported on the next call of the back end: the
// caller learns the window's id only when `open` returns, and input for an id
// it does not know yet would be lost.
std::vector<uint32_t> unreported_focus;

void post(uint32_t window, RawKind kind, int32_t x = 0, int32_t y = 0) {
    RawInput in{};
    in.kind = kind;
    in.x = x;
    in.y = y;
    deliver_raw_input(window, in);
}

// Each id leaves the list before its event goes out, so a handler that calls the back end again
// does not report it twice. A window closed or unfocused by then is passed over.
void report_focus() {
    while (!unreported_focus.empty()) {
        const uint32_t id = unreported_focus.front();
        unreported_focus.erase(unreported_focus.begin());
        if (windows[id - 1].open && windows[id - 1].focused) post(id, RAW_FOCUS_IN);
    }
}

// Focus is reported before the pointer is taken, because a handler may open a window and so move
// the vector. The pointer holds only until the next open_window.
HeadlessWindow* find(uint32_t window) {
    report_focus();
    if (window == 0 || window > windows.size() || !windows[window - 1].open) return nullptr;
    return &windows[window - 1];
}

uint32_t open_window(const WindowSpec& spec) {
    windows.push_back(HeadlessWindow{true, spec.x, spec.y, spec.width < 1 ? 1 : spec.width,
                                     spec.height < 1 ? 1 : spec.height, spec.style, spec.owner, spec.min_width,
                                     spec.min_height, -1, true, spec.title, 0, 0});
    const auto id = static_cast<uint32_t>(windows.size());
    unreported_focus.push_back(id);
    return id;
}

void destroy_window(uint32_t window) {
    if (HeadlessWindow* w = find(window)) w->open = false;
}

void show_mode(uint32_t window, int mode) {
    HeadlessWindow* w = find(window);
    if (!w) return;
    w->mode = mode;
    // Other modes are recorded without an event.
    if (mode == 0) post(window, RAW_MINIMIZED);
    if (mode == 2) post(window, RAW_MAXIMIZED);
}

void resize_window(uint32_t window, int32_t width, int32_t height) {
    HeadlessWindow* w = find(window);
    if (!w) return;
    // The window's minimum applies first, then the floor of 1: asking for 50 with a minimum of 120
    // gives 120, and -5 with a minimum of 0 gives 1. The event carries the final size, not the
    // requested one.
    if (width < w->min_width) width = w->min_width;
    if (height < w->min_height) height = w->min_height;
    w->width = width < 1 ? 1 : width;
    w->height = height < 1 ? 1 : height;
    post(window, RAW_RESIZED, w->width, w->height);
}

void move_window(uint32_t window, int32_t x, int32_t y) {
    HeadlessWindow* w = find(window);
    if (!w) return;
    w->x = x;
    w->y = y;
    post(window, RAW_MOVED, x, y);
}

// The old holder hears of its loss before the new one hears of its gain. A window that already has
// the focus gets no event.
void focus_window(uint32_t window) {
    HeadlessWindow* w = find(window);
    if (!w || w->focused) return;
    for (HeadlessWindow& other : windows) {
        if (!other.open || !other.focused) continue;
        other.focused = false;
        post(static_cast<uint32_t>(&other - windows.data()) + 1, RAW_FOCUS_OUT);
    }
    w->focused = true;
    post(window, RAW_FOCUS_IN);
}

void set_title(uint32_t window, const std::string& title) {
    if (HeadlessWindow* w = find(window)) w->title = title;
}

bool client_size(uint32_t window, int32_t& width, int32_t& height) {
    HeadlessWindow* w = find(window);
    if (!w) return false;
    width = w->width;
    height = w->height;
    return true;
}

void blit(uint32_t window, const uint32_t*, int32_t, int32_t, int32_t, int32_t w, int32_t h) {
    HeadlessWindow* hw = find(window);
    if (!hw || w < 1 || h < 1) return;
    hw->blits++;
    // Widened before multiplying, so large areas do not overflow 32 bits. A 10 by 4 blit adds 40
    // here and 1 to blits.
    hw->pixels_blitted += uint64_t(w) * uint64_t(h);
}

void screen_size(int32_t& width, int32_t& height) {
    report_focus();
    width = SCREEN_WIDTH;
    height = SCREEN_HEIGHT;
}

// Filled by position, so the order must follow the fields of WindowBackend.
const WindowBackend backend = {
    "headless", open_window, destroy_window, show_mode, resize_window, move_window,
    focus_window, set_title, client_size, blit, screen_size,
};

}  // namespace

const WindowBackend& headless_backend() { return backend; }

// Bypasses find, so looking at a window delivers no pending focus and also works once it is
// closed.
const HeadlessWindow* headless_window(uint32_t window) {
    return window && window <= windows.size() ? &windows[window - 1] : nullptr;
}

// A pending focus event goes out before the injected input; input for a closed or unknown id is
// dropped.
void headless_inject(uint32_t window, const RawInput& input) {
    if (find(window)) deliver_raw_input(window, input);
}
