// JPEG through libjpeg: the decompressor writes B, G, R and a filler byte
// straight into the pixel rows; the filler becomes T 0. Print and scanner
// files are CMYK (or YCCK, which libjpeg turns into CMYK): their C, M, Y, K
// bytes land in the pixels and are turned into R, G, B in place.
#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"
#include "graphics/codecs/jpeg_glue.h"
#include "platform/lazy_library.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

struct Reader {
    JpegReader* r;
    ~Reader() { jpeg_glue_close(r); }
};

// a x b / 255, rounded.
uint32_t mul255(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Samples are taken in Adobe's inverted form (255 is no ink), as nearly every
// writer stores them, marker or not: R = C x K / 255, and so on.
void cmyk_to_pixels(uint32_t* pixels, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        const uint32_t p = pixels[i];  // C, M, Y, K from the low byte up
        const uint32_t k = p >> 24;
        pixels[i] = make_pixel(mul255(p & 255, k), mul255(p >> 8 & 255, k), mul255(p >> 16 & 255, k));
    }
}

}  // namespace

Value* decode_jpeg_value(const uint8_t* data, uint32_t length) {
    if (!lazy_library_open(jpeg_library)) raise_error(ERR_FEATURE_NA);
    Reader reader{jpeg_glue_open(data, length, JPEG_MAX_SCANS, JPEG_MAX_MEMORY)};
    if (!reader.r) raise_error(ERR_NO_MEMORY);
    uint32_t width, height;
    int components;
    if (jpeg_glue_read_header(reader.r, &width, &height, &components) != JPEG_GLUE_OK) raise_error(ERR_BAD_IMAGE);
    if (components != 1 && components != 3 && components != 4) raise_error(ERR_BAD_IMAGE);
    if (uint64_t{width} * height > decode_pixel_limit()) raise_error(ERR_BAD_IMAGE);
    GcHold hold;
    const Value image = *make_image(width, height);
    uint32_t* pixels = image_pixels(image);
    if (jpeg_glue_decode(reader.r, reinterpret_cast<uint8_t*>(pixels), size_t{width} * 4) != JPEG_GLUE_OK)
        raise_error(ERR_BAD_IMAGE);
    const uint64_t n = uint64_t{width} * height;
    if (components == 4) {
        cmyk_to_pixels(pixels, n);
    } else {
        for (uint64_t i = 0; i < n; i++) pixels[i] &= 0x00FFFFFF;
    }
    return answer_value(image);
}
