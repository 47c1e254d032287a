#include "graphics/graphics_init.h"

#include "graphics/codecs/codecs.h"
#include "graphics/event_dispatch.h"
#include "graphics/lumo_natives.h"
#include "graphics/window_proc.h"
#include "platform/window_backend.h"

void init_graphics() {
    provide_draw_natives();
    provide_image_codecs();
    provide_lumo_natives();
    provide_event_dispatch();
    set_raw_input_handler(window_proc);
}
