// Image arguments for the engine's tests: global words holding image! values.
#pragma once
#include <cstring>
#include <vector>

#include "runtime/context.h"
#include "runtime/image_pixels.h"
#include "runtime/symbols.h"

namespace draw_test {

struct TestImage {
    int32_t w, h;
    std::vector<uint32_t> px;
};

// `name` becomes a global word whose value is an image! of these pixels.
inline void define_image(const char* name, const TestImage& image) {
    uint32_t symbol = intern_symbol(name);
    if (!find_global_value(symbol)) add_global_word(name, T_NONE, 0);
    const Value made = *make_image(image.w, image.h);
    std::memcpy(image_pixels(made), image.px.data(), image.px.size() * 4);
    *find_global_value(symbol) = made;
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
