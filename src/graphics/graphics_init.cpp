#include "graphics/graphics_init.h"

#include "graphics/codecs/codecs.h"

void init_graphics() {
    provide_draw_natives();
    provide_image_codecs();
}
