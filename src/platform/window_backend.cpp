/*
 * Chooses the window back end at the first call, X11 or else headless, and keeps that choice; raw
 * input passes to one replaceable handler and is dropped while none is set.
 */
#include "platform/window_backend.h"

#include "platform/headless_backend.h"
#include "platform/x11/x11_backend.h"

namespace {

RawInputHandler raw_handler = nullptr;

}  // namespace

const WindowBackend& face_window_backend() {
    static const WindowBackend* chosen = nullptr;
    if (!chosen) {
        chosen = x11_window_backend();
        if (!chosen) chosen = &headless_backend();
    }
    return *chosen;
}

void set_raw_input_handler(RawInputHandler handler) { raw_handler = handler; }

void deliver_raw_input(uint32_t window, const RawInput& input) {
    if (raw_handler) raw_handler(window, input);
}
