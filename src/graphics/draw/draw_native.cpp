// The `draw` native of the DRAW component.
#include "graphics/draw/dialect.h"
#include "graphics/graphics_init.h"
#include "runtime/image_pixels.h"
#include "runtime/native_provider.h"

namespace {

// A pair makes a new image of that size, as `make image!` does; an image is
// drawn into in place. The argument cell keeps it from the collector.
Value* native_draw(Value* args, Cursor&) {
    if (args[0].type == T_PAIR) args[0] = *make_image(pair_x(args[0]), pair_y(args[0]));
    draw::run_draw(args[0], -1, args[1]);
    return &args[0];
}

const NativeEntry draw_natives[] = {{"draw", native_draw}};

}  // namespace

void provide_draw_natives() { provide_natives(draw_natives); }
