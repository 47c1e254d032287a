/*
 * Builds image values and works on their pixels, from single runs up to rectangles and whole
 * images. An image is two series tied together by one cell: the pixels, and a small record of
 * width, height and flags. The run routines take bare pointers and counts, so they neither check
 * bounds nor touch the flags; the rectangle routines repeat them row by row. Building from a block
 * starts with a cleared image and then lays colours and transparency over it, relying on the zeros
 * for whatever the data does not reach.
 */
#include "runtime/image_pixels.h"

#include <algorithm>
#include <cstring>

#include "platform/large_pages.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

Value* (*face_to_image_hook)(const Value& face) = nullptr;

Value* make_image(int64_t width, int64_t height) {
    width = std::max<int64_t>(0, width);
    height = std::max<int64_t>(0, height);
    // Checked in 64 bits before anything is made: w x h may not fit 32.
    if (width > INT32_MAX || height > INT32_MAX || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > IMAGE_MAX_PIXELS)
        raise_error(ERR_NO_MEMORY);
    // The limit keeps both the product and count + 1 within 32 bits: at most 2^29 - 1 units of 4
    // bytes, just under 2^31 bytes.
    const auto count = static_cast<uint32_t>(width * height);
    // No value refers to either new series until set_cell links them, so the hold spans both
    // allocations.
    GcHold hold;
    Series* info = make_series(sizeof(ImageInfo) + 1, 1);
    const ImageInfo record{static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0};
    std::memcpy(info->data, &record, sizeof record);
    info->tail = sizeof record;
    info->data[sizeof record] = 0;
    // Stale heap bytes would reach the screen: the pixels and the terminator start at 0.
    Series* pixels = make_cleared_series(count + 1, 4);
    populate_pages(pixels->data, pixels->rest);
    // The tail leaves out the extra unit, which stays 0 as the terminator.
    pixels->tail = count;
    set_cell(*result_value, T_IMAGE, series_id(pixels), 0, series_id(info));
    return result_value;
}

void clear_image(const Value& image) {
    std::memset(image_pixels(image), 0, uint64_t{image_pixel_count(image)} * 4);
}

void tuple_to_pixel(uint32_t* pixel, const Value& tuple) {
    const uint8_t n = tuple_length(tuple);
    const uint8_t* p = tuple_parts(tuple);
    const uint8_t r = n > 0 ? p[0] : 0, g = n > 1 ? p[1] : 0, b = n > 2 ? p[2] : 0;
    const uint32_t t = n > 3 ? uint32_t{p[3]} << 24 : *pixel & 0xFF000000;
    *pixel = t | make_pixel(r, g, b);
}

void pixel_to_tuple(uint32_t pixel, Value& out) {
    const uint8_t parts[4] = {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                              static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 24)};
    set_tuple(out, parts, 4);
}

void fill_pixels(uint32_t* run, uint32_t colour, uint32_t count, bool keep) {
    if (!keep) {
        std::fill(run, run + count, colour);
        return;
    }
    for (uint32_t i = 0; i < count; i++) run[i] = (run[i] & 0xFF000000) | colour;
}

// The stride counts pixels, not bytes, and the row offset is worked out in 64 bits so that y *
// stride cannot wrap.
void fill_image_rect(uint32_t* first, uint32_t colour, uint32_t stride, uint32_t w, uint32_t h, bool keep) {
    for (uint32_t y = 0; y < h; y++) fill_pixels(first + uint64_t{y} * stride, colour, w, keep);
}

void set_pixels_alpha(uint32_t* run, uint8_t t, uint32_t count) {
    const uint32_t high = uint32_t{t} << 24;
    for (uint32_t i = 0; i < count; i++) run[i] = (run[i] & 0x00FFFFFF) | high;
}

void set_image_rect_alpha(uint32_t* first, uint8_t t, uint32_t stride, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; y++) set_pixels_alpha(first + uint64_t{y} * stride, t, w);
}

// XOR leaves zero bits where the two pixels agree, and the mask drops T when only the colour
// matters. The 64-bit result holds every 32-bit index beside -1; an empty run gives -1.
int64_t find_pixel_color(const uint32_t* run, uint32_t pixel, uint32_t count, bool rgb_only) {
    const uint32_t mask = rgb_only ? 0x00FFFFFF : 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; i++)
        if (((run[i] ^ pixel) & mask) == 0) return i;
    return -1;
}

int64_t find_pixel_alpha(const uint32_t* run, uint8_t t, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (run[i] >> 24 == t) return i;
    return -1;
}

// The output needs 3 bytes per pixel, or 4 with T.
void image_pixels_to_rgb(uint8_t* bytes, const uint32_t* pixels, uint32_t count, bool with_t) {
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t px = pixels[i];
        *bytes++ = static_cast<uint8_t>(px >> 16);
        *bytes++ = static_cast<uint8_t>(px >> 8);
        *bytes++ = static_cast<uint8_t>(px);
        if (with_t) *bytes++ = static_cast<uint8_t>(px >> 24);
    }
}

void rgb_bytes_to_pixels(uint32_t* pixels, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++, bytes += 3)
        pixels[i] = (pixels[i] & 0xFF000000) | make_pixel(bytes[0], bytes[1], bytes[2]);
}

void copy_pixels(uint32_t* destination, const uint32_t* source, uint32_t count, bool keep) {
    if (!keep) {
        // memmove lets the two runs overlap, as when pixels shift within one image.
        std::memmove(destination, source, uint64_t{count} * 4);
        return;
    }
    for (uint32_t i = 0; i < count; i++) destination[i] = (destination[i] & 0xFF000000) | (source[i] & 0x00FFFFFF);
}

void pixels_alpha_to_bytes(uint8_t* bytes, const uint32_t* pixels, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) bytes[i] = static_cast<uint8_t>(pixels[i] >> 24);
}

void bytes_to_pixels_alpha(uint32_t* pixels, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) pixels[i] = (pixels[i] & 0x00FFFFFF) | uint32_t{bytes[i]} << 24;
}

// The position is clamped to the tail, so the subtraction cannot go below 0; at the tail the
// binary is empty.
Series* image_to_binary(const Value& image) {
    const uint32_t from = image_position(image);
    const uint32_t n = image_pixel_count(image) - from;
    return make_bytes(image_pixels(image) + from, n * 4);
}

void copy_image_pixels(const Value& destination, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h,
                       const Value& source, uint32_t sx, uint32_t sy) {
    const uint32_t dw = image_width(destination), sw = image_width(source);
    uint32_t* d = image_pixels(destination);
    const uint32_t* s = image_pixels(source);
    for (uint32_t y = 0; y < h; y++)
        std::memmove(d + uint64_t{dy + y} * dw + dx, s + uint64_t{sy + y} * sw + sx, uint64_t{w} * 4);
}

// Once a flag is set the pixels are no longer read, so code that changes T must also reset or
// update the flags, or a cached answer goes stale.
bool image_has_alpha(const Value& image, bool cache) {
    ImageInfo* info = image_info(image);
    if (info->flags & IMAGE_HAS_TRANSPARENCY) return true;
    if (info->flags & IMAGE_KNOWN_OPAQUE) return false;
    const uint64_t area = uint64_t{info->width} * info->height;
    // The record and the series can disagree after a length change, so the scan stops at the
    // smaller of the two.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(area, image_pixel_count(image)));
    const uint32_t* p = image_pixels(image);
    bool found = false;
    for (uint32_t i = 0; i < n && !found; i++) found = p[i] >> 24;
    // The low 24 bits of the flags survive; only the top byte is replaced.
    if (cache) info->flags = (info->flags & ~IMAGE_FLAG_MASK) | (found ? IMAGE_HAS_TRANSPARENCY : IMAGE_KNOWN_OPAQUE);
    return found;
}

// An incomplete last row is not counted: 10 pixels at width 4 give height 2, with two pixels left
// outside the area.
void image_height_from_length(const Value& image) {
    ImageInfo* info = image_info(image);
    info->height = info->width ? image_pixel_count(image) / info->width : 0;
}

// The size is checked first, as null is only answered before anything is made. Later faults raise
// an error with `out` already overwritten.
Value* make_image_from_block(const Value* spec, Value& out) {
    if (spec->type != T_PAIR || pair_x(*spec) < 0 || pair_y(*spec) < 0) return nullptr;
    out = *make_image(pair_x(*spec), pair_y(*spec));
    const uint32_t n = image_pixel_count(out);
    const Value* rgb = spec + 1;
    // Neither pointer steps past the end marker, so a short spec makes them all rest on it and
    // each later is_end test stays valid.
    const Value* alpha = is_end(*rgb) ? rgb : rgb + 1;
    const Value* after = is_end(*alpha) ? alpha : alpha + 1;
    switch (rgb->type) {
    case T_END: break;
    case T_BINARY: {
        const Series* s = series_of(*rgb);
        const uint32_t from = std::min(index_of(*rgb), s->tail);
        // Only whole triples count: 10 bytes colour 3 pixels, the tenth is ignored, and the
        // remaining pixels stay black.
        rgb_bytes_to_pixels(image_pixels(out), bytes_at(s, from), std::min(n, (s->tail - from) / 3));
        if (is_end(*alpha)) break;
        if (alpha->type != T_BINARY) raise_invalid_arg(*alpha);
        const Series* a = series_of(*alpha);
        const uint32_t at = std::min(index_of(*alpha), a->tail);
        const uint8_t* t = bytes_at(a, at);
        uint32_t* p = image_pixels(out);
        // OR is enough here because T is still 0 in every pixel: make_image cleared it and the RGB
        // step kept it. Pixels beyond the alpha bytes stay opaque.
        for (uint32_t i = 0, m = std::min(n, a->tail - at); i < m; i++) p[i] |= uint32_t{t[i]} << 24;
        image_info(out)->flags = IMAGE_HAS_TRANSPARENCY;
        break;
    }
    case T_TUPLE: {
        uint32_t colour = 0;
        tuple_to_pixel(&colour, *rgb);
        // A fourth tuple part fills T as well; an integer after the tuple then replaces it in
        // every pixel.
        fill_pixels(image_pixels(out), colour, n, false);
        if (is_end(*alpha)) break;
        if (alpha->type != T_INTEGER) raise_invalid_arg(*alpha);
        set_pixels_alpha(image_pixels(out), static_cast<uint8_t>(as_integer(*alpha)), n);
        image_info(out)->flags = IMAGE_HAS_TRANSPARENCY;
        break;
    }
    case T_BLOCK: {
        if (!is_end(*alpha)) raise_invalid_arg(*alpha);
        const Series* s = series_of(*rgb);
        const uint32_t from = std::min(index_of(*rgb), s->tail);
        const uint32_t m = std::min(n, s->tail - from);
        for (uint32_t i = 0; i < m; i++) {
            const Value& colour = *block_at(s, from + i);
            if (colour.type != T_TUPLE) raise_invalid_arg(colour);
            // Starting from 0 makes a three-part tuple opaque. Pixels beyond the block's last
            // tuple stay black.
            uint32_t px = 0;
            tuple_to_pixel(&px, colour);
            image_pixels(out)[i] = px;
        }
        after = alpha;
        break;
    }
    default: raise_invalid_arg(*rgb);
    }
    // Anything left over after the parts used above is refused.
    if (!is_end(*after)) raise_invalid_arg(*after);
    return &out;
}
