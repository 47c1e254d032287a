// The pixel operations of the EFFECT words. Each works on plain views of
// image! pixels (T<<24 | R<<16 | G<<8 | B, rows top to bottom, no padding),
// so that they run on any buffer; the interpreter chooses source and
// destination (which may be the same image where an operation allows it)
// and the arguments. Colours are 0xRRGGBB integers.
#pragma once
#include <cstdint>

struct ImageView {
    uint32_t* pixels;
    int32_t w, h;
    int64_t count() const { return int64_t{w} * h; }
    uint32_t* row(int32_t y) const { return pixels + int64_t{y} * w; }
};

// ---- geometry and drawing ------------------------------------------------
void effect_tile(const ImageView& dst, const ImageView& src, int32_t ox, int32_t oy);
void effect_fit(const ImageView& dst, const ImageView& src);
// has_pair false: a horizontal mirror.
void effect_flip(const ImageView& dst, const ImageView& src, bool has_pair, int32_t px, int32_t py);
void effect_reflect(const ImageView& dst, const ImageView& src, int32_t px, int32_t py);
void effect_rotate(const ImageView& dst, const ImageView& src, int32_t angle);
// dst is the larger image; the source goes to its top-left and is stretched
// at column x by dx and at row y by dy.
void effect_extend(const ImageView& dst, const ImageView& src, int32_t x, int32_t y, int32_t dx, int32_t dy);
// The source at the top-left of the larger destination, the margin right
// and below it transparent black.
void shadow_margin(const ImageView& dst, const ImageView& src);
// The shadow pass over an image that has its margin: in place when
// dst.pixels == src.pixels (not smooth), else smooth into dst.
void effect_shadow(const ImageView& dst, const ImageView& src, bool smooth);
void effect_round(const ImageView& dst, int32_t dx, int32_t dy, int32_t ring, int32_t fill, int32_t t, int32_t r);
void effect_cross(const ImageView& img, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t t, int32_t colour);
int32_t cross_thickness(int32_t larger_side);
void effect_oval(const ImageView& img, int32_t colour);
void effect_grid(const ImageView& img, int32_t sx, int32_t sy, int32_t ox, int32_t oy, int32_t colour, int32_t tx,
                 int32_t ty);

// ---- colour ----------------------------------------------------------------
void effect_luma(const ImageView& dst, const ImageView& src, int32_t n);
void effect_tint(const ImageView& dst, const ImageView& src, int32_t angle);
void effect_contrast(const ImageView& dst, const ImageView& src, int32_t n);
void effect_grayscale(const ImageView& dst, const ImageView& src);
void effect_invert(const ImageView& dst, const ImageView& src);
void effect_colorize(const ImageView& dst, const ImageView& src, int32_t tint, int32_t level);
void effect_hsv(const ImageView& dst, const ImageView& src, int32_t colour);
void effect_multiply(const ImageView& dst, const ImageView& src, int32_t colour);
void effect_difference(const ImageView& dst, const ImageView& src, int32_t colour);
void effect_difference_image(const ImageView& dst, const ImageView& other, const ImageView& src);
void effect_gradmul(const ImageView& dst, const ImageView& other, const ImageView& src);
void effect_gradcol(const ImageView& dst, const ImageView& src, const ImageView& other);
void effect_add(const ImageView& dst, const ImageView& src, const ImageView& other, int32_t ox, int32_t oy);
void effect_mix(const ImageView& dst, const ImageView& src, const ImageView& other, int32_t ox, int32_t oy);
void effect_alphamul(const ImageView& dst, const ImageView& src, int32_t n);
// has_pair false: left to right.
void effect_gradient(const ImageView& dst, bool has_pair, int32_t px, int32_t py, int32_t c1, int32_t c2);
// The shared table of trunc(sqrt(i*i + j*j)), at least n x n; its row
// stride. Sizes past the table's limit answer null (compute directly).
const int32_t* distance_table(int32_t n, int32_t* stride);

// The colour forms: what the image form computes for one pixel; -1 stays -1.
int32_t luma_colour(int32_t c, int32_t n);
int32_t tint_colour(int32_t c, int32_t angle);
int32_t grayscale_colour(int32_t c);
int32_t invert_colour(int32_t c);
int32_t colorize_colour(int32_t c, int32_t tint);

// ---- filters ---------------------------------------------------------------
void effect_blur(const ImageView& dst, const ImageView& src);
void effect_sharpen(const ImageView& dst, const ImageView& src);
void effect_emboss(const ImageView& dst, const ImageView& src);
struct ConvolveKernel {
    double k[9];
};
void effect_convolve(const ImageView& dst, const ImageView& src, const ConvolveKernel& kernel, double divisor,
                     int32_t offset, bool grey);
void effect_anti_alias(const ImageView& dst, const ImageView& src);
