// Headless windows in the booted system: raw input built as the display
// would deliver it, the window record of a face, and the event queue served
// through `do` as the event loop serves it.
#pragma once
#include <cstdint>

#include "graphics/window_record.h"
#include "host/event_queue.h"
#include "platform/headless_backend.h"
#include "support/whole_system.h"

namespace test_support {

inline RawInput raw_input(RawKind kind, int32_t x = 0, int32_t y = 0, uint8_t button = 1, uint8_t modifiers = 0) {
    RawInput in{};
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.button = button;
    in.modifiers = modifiers;
    return in;
}

// A typed character (a key the display translated), with its modifiers.
inline RawInput raw_char(uint32_t key, uint8_t modifiers = 0) {
    RawInput in = raw_input(RAW_CHAR, 0, 0, 1, modifiers);
    in.key = key;
    return in;
}

// The record of the open window that shows the window face `face`; null when none does.
inline Record open_window_record(const Value& face) {
    for (uint32_t slot = 0; slot < WINDOW_SLOTS; slot++) {
        Record r = record_at(slot);
        if (r && face_in_record(r, face) && (rec_flags(r) & WIN_OPEN)) return r;
    }
    return nullptr;
}

inline Value* global_value(const char* name) { return find_global_value(intern_symbol(name)); }

inline void drop_queued_events() {
    Value e;
    while (take_event(e)) {
    }
}

// Runs every queued event through `do` from the global word `ev`, as the event loop does.
inline void dispatch_queued_events() {
    Value e;
    while (take_event(e)) {
        *global_value("ev") = e;
        eval_script("do ev");
    }
}

}  // namespace test_support
