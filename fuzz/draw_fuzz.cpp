// libFuzzer target: the input text, scanned into a block, is drawn as DRAW
// commands into a small image. Any error the language defines is fine; a
// crash, a hang, a sanitizer report or another exception is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_boot.h"
#include "graphics/draw/dialect.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/image_pixels.h"

namespace {

// A few colour words and an image, as the gallery's blocks use them.
bool boot() {
    boot_for_fuzzing();
    const struct {
        const char* name;
        uint8_t rgb[3];
    } colours[] = {{"red", {255, 0, 0}}, {"green", {0, 255, 0}}, {"blue", {0, 0, 255}},
                   {"white", {255, 255, 255}}, {"yellow", {255, 255, 0}}};
    for (const auto& c : colours) {
        add_global_word(c.name, T_NONE, 0);
        set_tuple(*find_global_value(intern_symbol(c.name)), c.rgb, 3);
    }
    add_global_word("none", T_NONE, 0);
    add_global_word("img", T_NONE, 0);
    const Value image = *make_image(8, 8);
    uint32_t* px = image_pixels(image);
    for (int i = 0; i < 64; ++i) px[i] = (i & 1) ? 0x00FF0000 : 0x800000FF;
    *find_global_value(intern_symbol("img")) = image;
    return true;
}

int draw_input(void* p) {
    const auto* in = static_cast<const FuzzInput*>(p);
    eval.eval_position = Cursor{nullptr, 0};
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    std::vector<uint32_t> pixels(48 * 40);
    try {
        const Value block = *scan_source(in->data, in->size);
        save_value(block);
        bind_block(global_context, block_data(series_of(block)), false);
        draw::run_draw(draw::PixelTarget{pixels.data(), 48, 40}, -1, block);
    } catch (const ScriptError&) {
        saved.restore();
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    return run_fuzz_input(data, size, draw_input);
}
