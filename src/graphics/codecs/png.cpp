// PNG through libpng: the rows come out as RGBA samples of 8 or 16 bits and
// become pixels here, where the transparency rules of an image apply.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"
#include "graphics/codecs/png_glue.h"
#include "platform/lazy_library.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t PNG_MIN_LENGTH = 45;
constexpr uint32_t SIGNATURE_SIZE = 8;

[[noreturn]] void bad_image() { raise_error(ERR_BAD_IMAGE); }

void need_libpng() {
    if (!lazy_library_open(png_library)) raise_error(ERR_FEATURE_NA);
}

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The bytes of all IDAT chunks that lie inside the data.
uint64_t idat_bytes(const uint8_t* data, uint32_t length) {
    uint64_t total = 0;
    for (uint64_t p = SIGNATURE_SIZE; p + 12 <= length;) {
        const uint32_t n = be32(data + p);
        if (std::memcmp(data + p + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(n, length - p - 12);
        p += uint64_t{n} + 12;
    }
    return total;
}

struct Reader {
    PngReader* r;
    ~Reader() { png_glue_close(r); }
};

// T is 255 - a at 8 bits (a 16-bit alpha rounded to 8 bits first), so that
// saving writes back the alpha that was read. An alpha of 0 gives a
// transparent black pixel.
uint32_t with_t(uint32_t rgb, uint32_t t, bool zero_alpha, bool& transparent) {
    if (t == 0) return rgb;
    transparent = true;
    return zero_alpha ? 0xFF000000 : t << 24 | rgb;
}

// B, G, R, A bytes in place: the alpha becomes T.
void bgra8_to_pixels(uint32_t* pixels, uint64_t count, bool& transparent) {
    for (uint64_t i = 0; i < count; i++) {
        const uint32_t a = pixels[i] >> 24;
        pixels[i] = with_t(pixels[i] & 0x00FFFFFF, 255 - a, a == 0, transparent);
    }
}

void rgba16_to_pixels(uint32_t* pixels, const uint8_t* s, uint32_t count, bool& transparent) {
    for (uint32_t i = 0; i < count; i++, s += 8) {
        const uint32_t a = uint32_t{s[6]} << 8 | s[7];
        pixels[i] = with_t(make_pixel(s[0], s[2], s[4]), 255 - (a + 128) / 257, a == 0, transparent);
    }
}

}  // namespace

Value* decode_png_value(const uint8_t* data, uint32_t length) {
    if (length < PNG_MIN_LENGTH) bad_image();
    need_libpng();
    Reader reader{png_glue_open(data, length)};
    if (!reader.r) raise_error(ERR_NO_MEMORY);
    PngHeader h;
    if (png_glue_read_header(reader.r, &h) != PNG_GLUE_OK) bad_image();
    const uint64_t pixels = uint64_t{h.width} * h.height;
    if (pixels > decode_pixel_limit()) bad_image();
    // Rows that the compressed bytes cannot hold: refused before anything is allocated.
    const uint64_t row_bytes = (uint64_t{h.width} * h.channels * h.bit_depth + 7) / 8;
    if (uint64_t{h.height} * (1 + row_bytes) > INFLATE_MAX_RATIO * idat_bytes(data, length) + INFLATE_MAX_RATIO)
        bad_image();
    if (png_glue_prepare_rows(reader.r, &h) != PNG_GLUE_OK) bad_image();
    GcHold hold;
    const Value image = *make_image(h.width, h.height);
    uint32_t* out = image_pixels(image);
    bool transparent = false;
    if (h.out_depth == 8) {
        // The rows land in the pixels; only an alpha needs turning into T.
        std::vector<uint8_t*> rows(h.height);
        for (uint32_t y = 0; y < h.height; y++) rows[y] = reinterpret_cast<uint8_t*>(out + uint64_t{y} * h.width);
        if (png_glue_read_rows(reader.r, rows.data()) != PNG_GLUE_OK) bad_image();
        if (!h.opaque) bgra8_to_pixels(out, pixels, transparent);
    } else {
        std::vector<uint8_t> samples(h.out_row_bytes * h.height);
        std::vector<uint8_t*> rows(h.height);
        for (uint32_t y = 0; y < h.height; y++) rows[y] = samples.data() + y * h.out_row_bytes;
        if (png_glue_read_rows(reader.r, rows.data()) != PNG_GLUE_OK) bad_image();
        for (uint32_t y = 0; y < h.height; y++)
            rgba16_to_pixels(out + uint64_t{y} * h.width, rows[y], h.width, transparent);
    }
    if (transparent) image_info(image)->flags = IMAGE_HAS_TRANSPARENCY;
    return answer_value(image);
}

namespace {

struct RowContext {
    const uint32_t* pixels;
    uint32_t width;
    bool alpha;
};

void fill_row(void* context, uint32_t y, uint8_t* row) {
    const auto* c = static_cast<const RowContext*>(context);
    const uint32_t* p = c->pixels + uint64_t{y} * c->width;
    for (uint32_t x = 0; x < c->width; x++) {
        *row++ = static_cast<uint8_t>(p[x] >> 16);
        *row++ = static_cast<uint8_t>(p[x] >> 8);
        *row++ = static_cast<uint8_t>(p[x]);
        if (c->alpha) *row++ = static_cast<uint8_t>(255 - (p[x] >> 24));
    }
}

}  // namespace

Series* encode_png(const Value& image) {
    refuse_empty_image(image);
    need_libpng();
    const bool alpha = image_has_alpha(image, false);
    const RowContext context{image_pixels(image), image_width(image), alpha};
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (png_glue_encode(image_width(image), image_height(image), alpha, fill_row, const_cast<RowContext*>(&context),
                        "Software", "VANTO/Lumo", &bytes, &length) != PNG_GLUE_OK)
        raise_error(ERR_NO_MEMORY);
    const std::unique_ptr<uint8_t, decltype(&std::free)> owned(bytes, &std::free);
    if (length > INT32_MAX) raise_error(ERR_NO_MEMORY);
    return make_bytes(bytes, static_cast<uint32_t>(length));
}
