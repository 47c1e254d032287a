#include "graphics/graphics_init.h"

#include "graphics/codecs/codecs.h"
#include "graphics/event_dispatch.h"
#include "graphics/lumo_natives.h"
#include "graphics/window_proc.h"
#include "graphics/window_record.h"
#include "platform/window_backend.h"
#include "runtime/boot.h"

void init_graphics() {
    provide_draw_natives();
    provide_image_codecs();
    provide_lumo_natives();
    provide_event_dispatch();
    set_raw_input_handler(window_proc);
    close_windows_hook = close_all_windows;
}
