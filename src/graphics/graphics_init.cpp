#include "graphics/graphics_init.h"

void init_graphics() { provide_draw_natives(); }
