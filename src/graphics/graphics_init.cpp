/*
 * Connects the graphics code to the runtime by registering natives, codecs and component init, and
 * by setting the hooks through which other code reaches windows. Registration has to precede the
 * binding of the component tables.
 */
#include "graphics/graphics_init.h"

#include "graphics/codecs/codecs.h"
#include "graphics/effect/effect.h"
#include "graphics/event_dispatch.h"
#include "graphics/lumo_natives.h"
#include "graphics/window_proc.h"
#include "graphics/window_record.h"
#include "platform/window_backend.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/native_provider.h"

namespace {

// The graphics component's init: the EFFECT interpreter's cells and word map.
bool init_graphics_component() {
    init_effect_words();
    return true;
}

// Gives a pointer into the record, not a copy, or null when the slot holds no record.
const Value* window_face_of_slot(uint32_t slot) {
    Record r = record_at(slot);
    return r ? &rec_face(r) : nullptr;
}

}  // namespace

void init_graphics() {
    provide_draw_natives();
    provide_image_codecs();
    provide_lumo_natives();
    provide_event_dispatch();
    set_raw_input_handler(window_proc);
    close_windows_hook = close_all_windows;
    event_window_face_hook = window_face_of_slot;
    provide_component_init("graphics", init_graphics_component);
}
