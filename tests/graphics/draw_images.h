// Image arguments for the engine's tests: words bound to image! cells that
// the image view of the dialect answers from a table of plain buffers.
#pragma once
#include <vector>

#include "graphics/draw/dialect.h"
#include "graphics/draw/pixel_target.h"
#include "runtime/context.h"
#include "runtime/symbols.h"

namespace draw_test {

struct TestImage {
    int32_t w, h;
    std::vector<uint32_t> px;
};

inline std::vector<TestImage>& test_images() {
    static std::vector<TestImage> images;
    return images;
}

// `name` becomes a global word whose value is an image! standing for `image`.
inline void define_image(const char* name, TestImage image) {
    test_images().push_back(std::move(image));
    draw::image_view_hook = [](const Value& v) {
        const TestImage& t = test_images()[v.w1];
        return draw::ImageView{t.px.data(), t.w, t.h};
    };
    uint32_t symbol = intern_symbol(name);
    if (!find_global_value(symbol)) add_global_word(name, T_NONE, 0);
    set_cell(*find_global_value(symbol), T_IMAGE, static_cast<uint32_t>(test_images().size() - 1));
}

// An 8x8 checker of red and blue with a white top row (a key colour) and a
// half-transparent green bottom row.
inline TestImage checker() {
    TestImage t{8, 8, std::vector<uint32_t>(64)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t.px[y * 8 + x] = y == 0 ? 0x00FFFFFF : y == 7 ? 0x8000FF00 : ((x + y) & 1) ? 0x00FF0000 : 0x000000FF;
    return t;
}

}  // namespace draw_test
