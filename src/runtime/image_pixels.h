// image! values: the pixel layout, the info record, the one constructor and
// the pixel operations that the codecs, DRAW, EFFECT and the compositor share.
//
// A pixel is T<<24 | R<<16 | G<<8 | B: in memory the bytes run B, G, R, T.
// T is a transparency (0 opaque, 255 fully transparent), not an alpha.
// The cell holds the pixel series (unit width 4, rows top to bottom, no
// padding), the index in pixels, and the info series (12 bytes).
#pragma once
#include <cstdint>

#include "runtime/series.h"

constexpr uint32_t IMAGE_KNOWN_OPAQUE = 0x01000000;      // no pixel has a non-zero T
constexpr uint32_t IMAGE_HAS_TRANSPARENCY = 0x02000000;  // some pixel has
constexpr uint32_t IMAGE_FLAG_MASK = 0xFF000000;

struct ImageInfo {
    uint32_t width, height, flags;
};
static_assert(sizeof(ImageInfo) == 12);

inline ImageInfo* image_info(const Value& image) {
    return reinterpret_cast<ImageInfo*>(series_at(image_info_id(image))->data);
}
inline Series* image_series(const Value& image) { return series_of(image); }
// The first pixel of the image (not its position). Re-derive after anything that allocates.
inline uint32_t* image_pixels(const Value& image) { return reinterpret_cast<uint32_t*>(series_of(image)->data); }
inline uint32_t image_pixel_count(const Value& image) { return series_of(image)->tail; }
inline uint32_t image_width(const Value& image) { return image_info(image)->width; }
inline uint32_t image_height(const Value& image) { return image_info(image)->height; }
// The position, clamped to the pixels.
inline uint32_t image_position(const Value& image) {
    const uint32_t tail = series_of(image)->tail;
    return index_of(image) < tail ? index_of(image) : tail;
}

inline uint32_t make_pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t t = 0) {
    return uint32_t{t} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// The most pixels one image may hold: the pixel series' bytes must fit an integer!.
constexpr uint64_t IMAGE_MAX_PIXELS = (uint64_t{1} << 29) - 2;

// The one constructor: an image of width x height pixels, all cleared to 0
// (opaque black), info flags 0, at index 0 in the shared result cell, which
// it answers. A size below 0 counts as 0; one whose pixels do not fit is
// error 316, raised before anything is allocated. Copy the answer out
// before the next call that uses the result cell.
Value* make_image(int64_t width, int64_t height);

void clear_image(const Value& image);
// B, G, R from a tuple's third, second, first parts; T from a fourth part,
// else kept.
void tuple_to_pixel(uint32_t* pixel, const Value& tuple);
// The 4-part tuple R.G.B.T.
void pixel_to_tuple(uint32_t pixel, Value& out);
// keep false: each pixel := colour; keep true: the T byte is kept and the
// colour's own T bits are OR-ed into it.
void fill_pixels(uint32_t* run, uint32_t colour, uint32_t count, bool keep);
void fill_image_rect(uint32_t* first, uint32_t colour, uint32_t stride, uint32_t w, uint32_t h, bool keep);
void set_pixels_alpha(uint32_t* run, uint8_t t, uint32_t count);
void set_image_rect_alpha(uint32_t* first, uint8_t t, uint32_t stride, uint32_t w, uint32_t h);
// Index of the first pixel equal to the colour (its low 24 bits only with
// rgb_only), or -1.
int64_t find_pixel_color(const uint32_t* run, uint32_t pixel, uint32_t count, bool rgb_only);
int64_t find_pixel_alpha(const uint32_t* run, uint8_t t, uint32_t count);
// R, G, B (and T with with_t) bytes per pixel.
void image_pixels_to_rgb(uint8_t* bytes, const uint32_t* pixels, uint32_t count, bool with_t);
// R, G, B triples into the pixels, T kept.
void rgb_bytes_to_pixels(uint32_t* pixels, const uint8_t* bytes, uint32_t count);
// B, G, R always; T too unless keep.
void copy_pixels(uint32_t* destination, const uint32_t* source, uint32_t count, bool keep);
void pixels_alpha_to_bytes(uint8_t* bytes, const uint32_t* pixels, uint32_t count);
void bytes_to_pixels_alpha(uint32_t* pixels, const uint8_t* bytes, uint32_t count);
// The raw pixels (B, G, R, T) from the position to the tail, as a new binary! series.
Series* image_to_binary(const Value& image);
// h rows of w pixels from (sx, sy) of the source to (dx, dy) of the
// destination, each image addressed by its own width from its first pixel;
// the caller clips.
void copy_image_pixels(const Value& destination, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h,
                       const Value& source, uint32_t sx, uint32_t sy);
// Whether any pixel of width x height from the first has a non-zero T; the
// flags answer when they know. With cache the answer becomes the flag.
bool image_has_alpha(const Value& image, bool cache);
// height := pixel count div width (0 for width 0).
void image_height_from_length(const Value& image);
// The block constructor: `spec` the first value of [size rgb alpha] (the
// block's end marker ends it). Fills `out` and answers it; null when the
// first value is not a pair of non-negative parts. Other faults are 305.
Value* make_image_from_block(const Value* spec, Value& out);

// An object! source of make/to image!: the face rendered into an image.
// Filled by the graphical system; until then such a source is error 328.
extern Value* (*face_to_image_hook)(const Value& face);
