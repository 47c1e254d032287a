// Face windows on the X11 display: a 24-bit TrueColor window per record,
// painted by XPutImage of the backing image's dirty rectangles.
#pragma once
#include <vector>

#include "platform/window_backend.h"

// Null when there is no display.
const WindowBackend* x11_window_backend();

// For tests: the window's pixels as the server holds them (0xRRGGBB), and
// its X window id.
bool x11_capture_window(uint32_t id, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
uint32_t x11_window_handle_of(uint32_t id);
