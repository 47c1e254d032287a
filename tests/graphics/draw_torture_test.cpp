// DRAW with a collection at every allocation: the block, its images and the
// target image stay alive while the engine points at them.
#include <gtest/gtest.h>

#include "draw_images.h"
#include "draw_support.h"
#include "runtime/image_pixels.h"
#include "support/torture.h"

namespace {

using namespace draw_test;

TEST(DrawTorture, ImagesAndBlocksSurviveACollectionAtEveryAllocation) {
    define_image("img", checker());
    const char* blocks[] = {
        "image img 4x4 fill-pen img box 4x4 30x30 pen img line 0x40 60x50",
        "fill-pen linear 0x0 0 20 0 1 1 255.0.0 0.0.255 push [rotate 10 box 5x5 50x50] text \"Ab\" 2x2",
        "shape [move 10x10 'line 20x0 arc 5x5 10] text \"v\" 10x10 vectorial",
    };
    for (const char* text : blocks) {
        Canvas plain(64, 64);
        draw_on(plain, text);
        const uint32_t depth = protect_depth();
        const Value block = block_of(text);
        save_value(block);
        const Value target = *make_image(64, 64);
        save_value(target);
        {
            TortureMode torture;
            draw::run_draw(target, -1, block);
        }
        EXPECT_EQ(std::memcmp(image_pixels(target), plain.px.data(), plain.px.size() * 4), 0) << text;
        restore_protect_depth(depth);
    }
}

}  // namespace
