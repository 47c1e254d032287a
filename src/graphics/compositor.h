// The compositor: renders a window's face tree into its backing image inside
// the dirty region only, skipping what opaque faces above hide, and copies
// the dirty part to the screen. Regions and positions are in the window's
// logical units; a logical span [x0, x1] covers the pixel columns
// div_round(x0) up to, not including, div_round(x1 + 1).
#pragma once
#include <cstdint>

#include "graphics/effect/effect.h"
#include "graphics/region.h"
#include "graphics/window_record.h"

inline int32_t div_round(int32_t v, double scale) {
    return v >= 0 ? static_cast<int32_t>(v / scale + 0.5) : -static_cast<int32_t>(-v / scale + 0.5);
}

// 0xRRGGBB of a tuple; -1 for none; 0 for anything else.
int32_t color_to_rgb(const Value& v);

void render_face(Record r, const Value& face, int32_t x, int32_t y);
void redraw_window(Record r);
void mark_face_dirty(Record r, const Value& face);
// The visible part of a face, added to `out` (which starts empty).
void face_dirty_region(Record r, const Value& face, bool keep_children, bool siblings_cover, Region* out);
bool face_is_opaque(const Value& face);

void set_window_clip(Record r, const Region* region, int32_t x, int32_t y, int32_t w, int32_t h);
// Fills the rectangle (and the clip with use_clip) of `image` (the backing
// image when null) with the colour, T 0.
void fill_rect(Record r, const Value* image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour,
               bool use_clip);
// Source pixels into the rectangle: the source pixel of destination point p
// is p - (x, y) + (sx, sy); positions logical; `image` null means the
// backing image. Everything is clipped to both images.
void copy_image_rect(Record r, const Value* image, int32_t x, int32_t y, int32_t w, int32_t h, const Value& source,
                     int32_t sx, int32_t sy, bool use_clip);
// Composites a source into the backing image over the clip (clip_only) or
// the rectangle: mode 0 copies pixels whose RGB differs from key, mode 1
// pixels brighter than key, mode 2 blends by the source's T.
void blit_scaled_to_window(Record r, int32_t x, int32_t y, int32_t w, int32_t h, const Value& source, int32_t sx,
                           int32_t sy, int32_t key, int mode, bool clip_only);
void key_color(const Value& image, int32_t key, int mode);
// Moves drawn pixels by (dx, dy) in the backing image and on the screen.
void scroll_moved_area(Record r, int32_t dx, int32_t dy, const Region* area);
// Copies the logical region of the backing image to the screen.
void blit_region(Record r, const Region* area);

// A copy of the image (same pixel size) in the shared result cell; the
// record's clip becomes the whole logical rectangle.
Value* grab_face_background(Record r, const Value& image);

// The transparency blend of mode 2: T 0 replaces, T 255 keeps the
// destination, otherwise each channel mixes and the destination's T stays.
inline uint32_t blend_pixel(uint32_t d, uint32_t p) {
    const uint32_t t = p >> 24;
    if (t == 0) return p;
    if (t == 255) return d;
    uint32_t out = d & 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((p >> shift & 255) * (255 - t) + (d >> shift & 255) * t) / 255 << shift;
    return out;
}
