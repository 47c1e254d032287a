// The pixel format that lets AGG's renderers paint image! pixels in place.
// AGG hands over rgba8 colours (alpha 255 = opaque); the pixels keep the
// transparency T = 255 - alpha in their high byte. All arithmetic truncates
// with shifts by 8, as image! pixel operations do elsewhere; AGG's own
// blenders round, so they are not used.
#pragma once
#include <cstdint>
#include <cstring>

#include "graphics/draw/agg.h"
#include "graphics/draw/pixel_target.h"

namespace draw {

// The plain blend: strength `alpha` already includes the coverage. Each
// channel is ((c - C) x alpha + C x 256) >> 8, computed as
// (c x alpha + C x (256 - alpha)) >> 8: never negative and below 65536, so
// red and blue share one multiply 16 bits apart.
struct PlainBlender {
    static void blend(uint32_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t alpha, uint32_t) {
        const uint32_t v = *p;
        const uint32_t keep = 256 - alpha;
        const uint32_t rb = ((r << 16 | b) * alpha + (v & 0xFF00FF) * keep) >> 8 & 0xFF00FF;
        const uint32_t gg = ((g << 8) * alpha + (v & 0xFF00) * keep) >> 8 & 0xFF00;
        const uint32_t a = 255 - pixel_transparency(v);
        const uint32_t na = a + alpha - ((a * alpha + 255) >> 8);
        *p = (255 - na) << 24 | rb | gg;
    }
};

// The premultiplied-source blend of the filtered image spans: the colour
// arrives already multiplied by its alpha.
struct PremultipliedBlender {
    static void blend(uint32_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t alpha, uint32_t cover) {
        uint32_t v = *p;
        uint32_t keep = 255 - alpha, c = cover + 1;
        uint32_t R = (pixel_red(v) * keep + r * c) >> 8;
        uint32_t G = (pixel_green(v) * keep + g * c) >> 8;
        uint32_t B = (pixel_blue(v) * keep + b * c) >> 8;
        uint32_t T = (pixel_transparency(v) * keep) >> 8;
        *p = make_pixel(R > 255 ? 255 : R, G > 255 ? 255 : G, B > 255 ? 255 : B, T);
    }
};

// A read-only view of image! pixels for blend_from (another buffer of the
// same layout: the untransformed image of an `image` command).
struct PixelSource {
    const uint32_t* pixels;
    int32_t w, h;
    using row_data = agg::const_row_info<uint32_t>;
    unsigned width() const { return static_cast<unsigned>(w); }
    unsigned height() const { return static_cast<unsigned>(h); }
    row_data row(int y) const { return row_data(0, w - 1, pixels + static_cast<int64_t>(y) * w); }
    const uint32_t* pix_ptr(int x, int y) const { return pixels + static_cast<int64_t>(y) * w + x; }
};

template <class Blender>
class ImagePixelFormat {
public:
    using color_type = agg::rgba8;
    using row_data = agg::row_info<uint32_t>;
    using cover_type = agg::cover_type;

    explicit ImagePixelFormat(const PixelTarget& t) : t_(t) {}

    unsigned width() const { return static_cast<unsigned>(t_.width); }
    unsigned height() const { return static_cast<unsigned>(t_.height); }
    uint32_t* pix_ptr(int x, int y) const { return t_.pixels + static_cast<int64_t>(y) * t_.width + x; }
    row_data row(int y) const { return row_data(0, t_.width - 1, pix_ptr(0, y)); }

    // The transparency byte stays as stored, in the alpha position.
    color_type pixel(int x, int y) const {
        uint32_t v = *pix_ptr(x, y);
        return color_type(pixel_red(v), pixel_green(v), pixel_blue(v), pixel_transparency(v));
    }

    void copy_pixel(int x, int y, const color_type& c) { *pix_ptr(x, y) = opaque(c); }
    void blend_pixel(int x, int y, const color_type& c, cover_type cover) {
        copy_or_blend(pix_ptr(x, y), c, cover);
    }

    void copy_hline(int x, int y, unsigned len, const color_type& c) {
        uint32_t v = opaque(c), *p = pix_ptr(x, y);
        for (unsigned i = 0; i < len; ++i) p[i] = v;
    }
    void copy_vline(int x, int y, unsigned len, const color_type& c) {
        uint32_t v = opaque(c);
        for (unsigned i = 0; i < len; ++i) *pix_ptr(x, y + static_cast<int>(i)) = v;
    }

    void blend_hline(int x, int y, unsigned len, const color_type& c, cover_type cover) {
        if (c.a == 0) return;
        uint32_t* p = pix_ptr(x, y);
        uint32_t alpha = (c.a * (cover + 1u)) >> 8;
        if (alpha >= 255) {
            uint32_t v = opaque(c);
            for (unsigned i = 0; i < len; ++i) p[i] = v;
            return;
        }
        for (unsigned i = 0; i < len; ++i) Blender::blend(p + i, c.r, c.g, c.b, alpha, cover);
    }
    void blend_vline(int x, int y, unsigned len, const color_type& c, cover_type cover) {
        if (c.a == 0) return;
        uint32_t alpha = (c.a * (cover + 1u)) >> 8;
        for (unsigned i = 0; i < len; ++i) {
            uint32_t* p = pix_ptr(x, y + static_cast<int>(i));
            if (alpha >= 255) *p = opaque(c);
            else Blender::blend(p, c.r, c.g, c.b, alpha, cover);
        }
    }

    void blend_solid_hspan(int x, int y, unsigned len, const color_type& c, const cover_type* covers) {
        if (c.a == 0) return;
        uint32_t* p = pix_ptr(x, y);
        for (unsigned i = 0; i < len; ++i) solid_pixel(p + i, c, covers[i]);
    }
    void blend_solid_vspan(int x, int y, unsigned len, const color_type& c, const cover_type* covers) {
        if (c.a == 0) return;
        for (unsigned i = 0; i < len; ++i) solid_pixel(pix_ptr(x, y + static_cast<int>(i)), c, covers[i]);
    }

    void copy_color_hspan(int x, int y, unsigned len, const color_type* colors) {
        uint32_t* p = pix_ptr(x, y);
        for (unsigned i = 0; i < len; ++i) p[i] = opaque(colors[i]);
    }
    void copy_color_vspan(int x, int y, unsigned len, const color_type* colors) {
        for (unsigned i = 0; i < len; ++i) *pix_ptr(x, y + static_cast<int>(i)) = opaque(colors[i]);
    }

    void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const cover_type* covers,
                           cover_type cover) {
        uint32_t* p = pix_ptr(x, y);
        for (unsigned i = 0; i < len; ++i) span_pixel(p + i, colors[i], covers ? covers[i] : cover, covers != nullptr);
    }
    void blend_color_vspan(int x, int y, unsigned len, const color_type* colors, const cover_type* covers,
                           cover_type cover) {
        for (unsigned i = 0; i < len; ++i)
            span_pixel(pix_ptr(x, y + static_cast<int>(i)), colors[i], covers ? covers[i] : cover, covers != nullptr);
    }

    // A row of another image! buffer; its alpha is 255 - its transparency.
    template <class Source>
    void blend_from(const Source& src, int xd, int yd, int xs, int ys, unsigned len, cover_type cover) {
        const uint32_t* s = src.pix_ptr(xs, ys);
        uint32_t* d = pix_ptr(xd, yd);
        // Overlapping rows of one buffer run back to front when the target lies to the right.
        bool backward = static_cast<const void*>(s) < static_cast<const void*>(d) && s + len > d;
        for (unsigned k = 0; k < len; ++k) {
            unsigned i = backward ? len - 1 - k : k;
            uint32_t v = s[i];
            uint32_t t = pixel_transparency(v);
            if (cover < 255) {
                copy_or_blend(d + i, color_type(pixel_red(v), pixel_green(v), pixel_blue(v), 255 - t), cover);
            } else if (t == 0) {
                d[i] = v;
            } else if (t != 255) {
                Blender::blend(d + i, pixel_red(v), pixel_green(v), pixel_blue(v), 255 - t, 255);
            }
        }
    }

private:
    static uint32_t opaque(const color_type& c) { return make_pixel(c.r, c.g, c.b, 0); }

    static void copy_or_blend(uint32_t* p, const color_type& c, unsigned cover) {
        if (c.a == 0) return;
        uint32_t alpha = (c.a * (cover + 1)) >> 8;
        if (alpha >= 255) *p = opaque(c);
        else Blender::blend(p, c.r, c.g, c.b, alpha, cover);
    }
    static void solid_pixel(uint32_t* p, const color_type& c, unsigned cover) {
        uint32_t alpha = (c.a * (cover + 1)) >> 8;
        if (alpha > 254) *p = opaque(c);
        else Blender::blend(p, c.r, c.g, c.b, alpha, cover);
    }
    // Colour spans: with a common full cover the colour's own alpha decides.
    static void span_pixel(uint32_t* p, const color_type& c, unsigned cover, bool per_pixel) {
        if (per_pixel || cover < 255) {
            copy_or_blend(p, c, cover);
            return;
        }
        if (c.a == 0) return;
        if (c.a > 254) *p = opaque(c);
        else Blender::blend(p, c.r, c.g, c.b, c.a, 255);
    }

    PixelTarget t_;
};

using PlainPixelFormat = ImagePixelFormat<PlainBlender>;
using PremultipliedPixelFormat = ImagePixelFormat<PremultipliedBlender>;

// Key colour: pixels whose red, green and blue equal the key's become fully
// transparent black; the pixels' own transparency plays no part.
inline void copy_with_key(uint32_t* out, const uint32_t* in, int64_t count, uint32_t key_rgb) {
    for (int64_t i = 0; i < count; ++i)
        out[i] = (in[i] & 0xFFFFFF) == (key_rgb & 0xFFFFFF) ? 0xFF000000u : in[i];
}

}  // namespace draw
