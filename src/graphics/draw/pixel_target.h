// What the drawing engine paints into: pixels in the image! layout (32-bit
// words T<<24 | R<<16 | G<<8 | B, T the transparency, 0 opaque), rows top to
// bottom without padding.
#pragma once
#include <cstdint>

namespace draw {

struct PixelTarget {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
};

inline uint32_t make_pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t t) {
    return t << 24 | r << 16 | g << 8 | b;
}
inline uint32_t pixel_red(uint32_t p) { return p >> 16 & 255; }
inline uint32_t pixel_green(uint32_t p) { return p >> 8 & 255; }
inline uint32_t pixel_blue(uint32_t p) { return p & 255; }
inline uint32_t pixel_transparency(uint32_t p) { return p >> 24; }

}  // namespace draw
