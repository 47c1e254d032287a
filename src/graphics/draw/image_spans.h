// Span generators that read image! pixels as sources (images and fill
// patterns under a transformation) and the filter of pen-image lines. Their
// interpolators give coordinates in 1/256 pixel.
#pragma once
#include <cmath>
#include <cstdint>

#include "graphics/draw/agg.h"
#include "graphics/draw/pixel_target.h"

namespace draw {

struct ImageSource {
    const uint32_t* pixels;
    int32_t width, height;
    uint32_t at(int x, int y) const { return pixels[static_cast<int64_t>(y) * width + x]; }
};

// Keeps the coordinates that reach AGG's integer interpolators finite and
// within +-2^22 pixels, so their fixed-point steps cannot overflow.
inline double clamp_coordinate(double v) {
    constexpr double limit = 4194303.0;
    if (!(v == v)) return 0;
    return v < -limit ? -limit : v > limit ? limit : v;
}

template <class Transform>
struct ClampedTransform {
    const Transform* t;
    void transform(double* x, double* y) const {
        t->transform(x, y);
        *x = clamp_coordinate(*x);
        *y = clamp_coordinate(*y);
    }
};

using AffineInterpolator = agg::span_interpolator_linear<ClampedTransform<agg::trans_affine>>;

inline agg::rgba8 source_colour(uint32_t v) {
    return agg::rgba8(pixel_red(v), pixel_green(v), pixel_blue(v), 255 - pixel_transparency(v));
}

// Nearest neighbour; outside the image the colour is transparent.
template <class Interpolator>
class SpanImageNearest {
public:
    SpanImageNearest(const ImageSource& src, Interpolator& ip) : src_(src), ip_(&ip) {}
    void prepare() {}
    void generate(agg::rgba8* span, int x, int y, unsigned len) {
        ip_->begin(x + 0.5, y + 0.5, len);
        for (unsigned i = 0; i < len; ++i, ++*ip_) {
            int sx, sy;
            ip_->coordinates(&sx, &sy);
            sx >>= agg::image_subpixel_shift;
            sy >>= agg::image_subpixel_shift;
            if (sx < 0 || sy < 0 || sx > src_.width - 1 || sy > src_.height - 1) span[i] = agg::rgba8(0, 0, 0, 0);
            else span[i] = source_colour(src_.at(sx, sy));
        }
    }

private:
    ImageSource src_;
    Interpolator* ip_;
};

// Bilinear with a half-pixel offset, the neighbours found through a wrap
// mode. `Premultiply` serves the premultiplied blend: each source colour is
// multiplied by its alpha first, so translucent pixels cannot overflow it.
template <class Interpolator, class Wrap, bool Premultiply>
class SpanImageBilinear {
public:
    SpanImageBilinear(const ImageSource& src, Interpolator& ip)
        : src_(src), ip_(&ip), wrap_x_(static_cast<unsigned>(src.width)), wrap_y_(static_cast<unsigned>(src.height)) {}
    void prepare() {}
    void generate(agg::rgba8* span, int x, int y, unsigned len) {
        ip_->begin(x + 0.5, y + 0.5, len);
        for (unsigned i = 0; i < len; ++i, ++*ip_) {
            int hx, hy;
            ip_->coordinates(&hx, &hy);
            hx -= agg::image_subpixel_scale / 2;
            hy -= agg::image_subpixel_scale / 2;
            int lx = hx >> agg::image_subpixel_shift, ly = hy >> agg::image_subpixel_shift;
            uint32_t fx = static_cast<uint32_t>(hx) & agg::image_subpixel_mask;
            uint32_t fy = static_cast<uint32_t>(hy) & agg::image_subpixel_mask;
            unsigned x0 = wrap_x_(lx), x1 = wrap_x_(lx + 1);
            unsigned y0 = wrap_y_(ly), y1 = wrap_y_(ly + 1);
            uint32_t acc[4] = {32768, 32768, 32768, 32768};
            add(acc, src_.at(x0, y0), (256 - fx) * (256 - fy));
            add(acc, src_.at(x1, y0), fx * (256 - fy));
            add(acc, src_.at(x0, y1), (256 - fx) * fy);
            add(acc, src_.at(x1, y1), fx * fy);
            span[i] = agg::rgba8(acc[0] >> 16, acc[1] >> 16, acc[2] >> 16, Premultiply ? acc[3] >> 16 : 255 - (acc[3] >> 16));
        }
    }

private:
    static void add(uint32_t* acc, uint32_t v, uint32_t w) {
        uint32_t r = pixel_red(v), g = pixel_green(v), b = pixel_blue(v), t = pixel_transparency(v);
        if (Premultiply) {
            uint32_t a = 255 - t;
            acc[0] += w * ((r * a + 127) / 255);
            acc[1] += w * ((g * a + 127) / 255);
            acc[2] += w * ((b * a + 127) / 255);
            acc[3] += w * a;
        } else {
            acc[0] += w * r;
            acc[1] += w * g;
            acc[2] += w * b;
            acc[3] += w * t;
        }
    }

    ImageSource src_;
    Interpolator* ip_;
    Wrap wrap_x_, wrap_y_;
};

// The pen image as AGG's pattern builder reads it: real alpha, so the zero
// colours the builder pads the pattern with are transparent.
struct PatternSource {
    ImageSource src;
    unsigned width() const { return static_cast<unsigned>(src.width); }
    unsigned height() const { return static_cast<unsigned>(src.height); }
    agg::rgba8 pixel(int x, int y) const { return source_colour(src.at(x, y)); }
};

// Bilinear high-resolution pixel of a pen image's pattern, rounded.
struct PatternFilterBilinear {
    using color_type = agg::rgba8;
    static unsigned dilation() { return 1; }
    static void pixel_low_res(color_type const* const* buf, color_type* p, int x, int y) { *p = buf[y][x]; }
    static void pixel_high_res(color_type const* const* buf, color_type* p, int x, int y) {
        int lx = x >> agg::line_subpixel_shift, ly = y >> agg::line_subpixel_shift;
        uint32_t fx = static_cast<uint32_t>(x) & agg::line_subpixel_mask;
        uint32_t fy = static_cast<uint32_t>(y) & agg::line_subpixel_mask;
        const color_type* r0 = buf[ly] + lx;
        const color_type* r1 = buf[ly + 1] + lx;
        uint32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        const color_type* c[4] = {r0, r0 + 1, r1, r1 + 1};
        uint32_t acc[4] = {32768, 32768, 32768, 32768};
        for (int i = 0; i < 4; ++i) {
            acc[0] += w[i] * c[i]->r;
            acc[1] += w[i] * c[i]->g;
            acc[2] += w[i] * c[i]->b;
            acc[3] += w[i] * c[i]->a;
        }
        *p = color_type(acc[0] >> 16, acc[1] >> 16, acc[2] >> 16, acc[3] >> 16);
    }
};

}  // namespace draw
