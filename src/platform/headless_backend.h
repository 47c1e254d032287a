// The window back end without a display: each window is its state only.
// Opening one reports it focused, a resize or move is reported at once, and
// blits are counted, so tests see what the compositor copied.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window_backend.h"

const WindowBackend& headless_backend();

struct HeadlessWindow {
    bool open;
    int32_t x, y, width, height;
    uint32_t style, owner;
    int32_t min_width, min_height;
    int mode;  // the last show_mode: -1 none yet
    bool focused;
    std::string title;
    uint32_t blits;             // blit calls
    uint64_t pixels_blitted;    // their pixels
};

// For tests: a window's state (null for an unknown id) and raw input as the
// display would deliver it.
const HeadlessWindow* headless_window(uint32_t window);
void headless_inject(uint32_t window, const RawInput& input);
