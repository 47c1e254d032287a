/*
 * Paints the ring between a face's outer and inner rectangles, and converts colours between RGB
 * and HSV for the shading. draw_edge reads the face's edge object, sets the window clip, then
 * picks a painter by the effect word. The bevel, bezel and nubs painters fill plain rectangles
 * inside that clip, later fills covering earlier ones, so their order matters. Another effect goes
 * to run_effects with a ring-shaped region, and a face without an edge object gets nothing
 * painted.
 */
#include "graphics/edges.h"

#include <algorithm>
#include <cmath>

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/face.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"

namespace {

// The type test comes first so that word_symbol is applied to words only. Both sides are reduced
// to canonical symbols, so different symbols with the same canonical one match.
bool word_is(const Value& v, uint32_t bw) {
    return v.type == T_WORD && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[bw]);
}

// The cast truncates toward zero, so this rounds to the nearest integer only for values that are
// not negative: 2.5 gives 3, but -1.2 gives 0.
int32_t rnd(double v) { return static_cast<int32_t>(v + 0.5); }

void bevel(Record r, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh, int32_t light,
           int32_t dark) {
    const double sx = rec_scale_x(r), sy = rec_scale_y(r);
    // The left band covers the bottom-left corner with light and the right band covers the
    // top-right one with dark. The loop below relies on this and adds just the opposite triangle
    // to each corner.
    fill_rect(r, nullptr, x, y, w, eh, light, true);
    fill_rect(r, nullptr, x, y + h - eh, w, eh, dark, true);
    fill_rect(r, nullptr, x, y, ew, h, light, true);
    fill_rect(r, nullptr, x + w - ew, y, ew, h, dark, true);
    if (!ew || !eh) return;
    // The bottom-left and top-right corners are split on the diagonal.
    const int32_t k = rnd(ew / sx);
    // With ew and eh 3 at scale 1, the bottom-left corner gets dark rows 3, 2 and 1 wide from the
    // bottom up, and the top-right corner light rows 2, 1 and 0 wide from the top down.
    for (int32_t i = 0; i < k; i++) {
        const int32_t a = rnd(sx * i);
        fill_rect(r, nullptr, x + a, y + h - rnd(sy * (i + 1)), ew - a, rnd(sy), dark, true);
        fill_rect(r, nullptr, x + w - ew, y + rnd(sy * i), ew - rnd(sx * (i + 1)), rnd(sy), light, true);
    }
}

void bezel(Record r, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh, int32_t frame,
           int32_t line) {
    const double sx = rec_scale_x(r);
    fill_rect(r, nullptr, x, y, w, eh, frame, true);
    fill_rect(r, nullptr, x, y + h - eh, w, eh, frame, true);
    fill_rect(r, nullptr, x, y, ew, h, frame, true);
    fill_rect(r, nullptr, x + w - ew, y, ew, h, frame, true);
    // A zero ew would be a divisor in the loop below.
    if (!ew) return;
    const int32_t k = rnd(ew / sx);
    for (int32_t i = 0; i < k; i++) {
        const int32_t j = k - 1 - i;
        // The inset t grows towards the outside, so the columns form a wedge on both sides. With h
        // 40, ew and eh 4 and scale 1, the outermost column has j = 3, t = 3 * 32 / 8 + 4 = 16 and
        // height 8; the innermost has t = 4 and height 32. The product is taken in 64 bits so that
        // tall faces do not overflow it.
        const int32_t t = static_cast<int32_t>(int64_t{rnd(sx * j)} * (h - 2 * eh) / (2 * ew)) + eh;
        fill_rect(r, nullptr, x + rnd(sx * i), y + t, rnd(sx), h - 2 * t, line, true);
        fill_rect(r, nullptr, x + w - rnd(sx * (i + 1)), y + t, rnd(sx), h - 2 * t, line, true);
    }
}

void nubs(Record r, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh, int32_t c) {
    if (!ew || !eh) return;
    // Thin lines run along the inner border of the edge, an eighth of its size but at least one
    // pixel; the blocks at the corners and side middles fill its full thickness.
    const int32_t nw = std::max(1, ew / 8), nh = std::max(1, eh / 8);
    fill_rect(r, nullptr, x, y + eh - nh, w, nh, c, true);
    fill_rect(r, nullptr, x, y + h - eh, w, nh, c, true);
    fill_rect(r, nullptr, x + ew - nw, y, nw, h, c, true);
    fill_rect(r, nullptr, x + w - ew, y, nw, h, c, true);
    fill_rect(r, nullptr, x, y, ew, eh, c, true);
    fill_rect(r, nullptr, x + w - ew, y, ew, eh, c, true);
    fill_rect(r, nullptr, x, y + h - eh, ew, eh, c, true);
    fill_rect(r, nullptr, x + w - ew, y + h - eh, ew, eh, c, true);
    // The middle block grows by one when its parity differs from the side's, so that it centres
    // exactly: w 101 and ew 6 give mw 7, with 47 pixels on either side.
    const int32_t mw = ew + ((ew & 1) != (w & 1) ? 1 : 0), cx = x + (w - mw) / 2;
    const int32_t mh = eh + ((eh & 1) != (h & 1) ? 1 : 0), cy = y + (h - mh) / 2;
    fill_rect(r, nullptr, cx, y, mw, eh, c, true);
    fill_rect(r, nullptr, cx, y + h - eh, mw, eh, c, true);
    fill_rect(r, nullptr, x, cy, ew, mh, c, true);
    fill_rect(r, nullptr, x + w - ew, cy, ew, mh, c, true);
}

}  // namespace

void draw_edge(Record r, const Value& face, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh,
               const Region* clip) {
    const Value edge = *face_field(face, FACE_EDGE);
    const Value style = edge.type == T_OBJECT ? *field(edge, EDGE_EFFECT) : *none_value;
    const int32_t c = edge.type == T_OBJECT ? color_to_rgb(*field(edge, EDGE_COLOR)) : -1;
    set_window_clip(r, clip, x, y, w, h);
    if (word_is(style, BW_BEVEL) || word_is(style, BW_IBEVEL)) {
        int32_t light, dark;
        bevel_colors(c, light, dark);
        if (word_is(style, BW_IBEVEL)) std::swap(light, dark);
        bevel(r, x, y, w, h, ew, eh, light, dark);
    } else if (word_is(style, BW_BEZEL) || word_is(style, BW_IBEZEL)) {
        double hue, s, v;
        // The second colour has half the brightness. For greys the mask removes the bit that each
        // channel shifts into its neighbour: 0x818181 becomes 0x40C0C0, then 0x404040.
        const int32_t d = rgb_to_hsv_value(c, hue, s, v) ? hsv_to_rgb_value(hue, s, v / 2) : (c >> 1) & 0x7F7F7F;
        if (word_is(style, BW_IBEZEL))
            bezel(r, x, y, w, h, ew, eh, d, c);
        else
            bezel(r, x, y, w, h, ew, eh, c, d);
    } else if (word_is(style, BW_NUBS)) {
        nubs(r, x, y, w, h, ew, eh, c);
    } else if (edge.type == T_OBJECT) {
        RegionHold ring;
        region_copy(ring, clip);
        // Cutting the inner rectangle out of a copy of the clip lets the effect run over the full
        // w x h while the face's body stays untouched.
        region_subtract_rect(ring, x + ew, y + eh, w - 2 * ew, h - 2 * eh);
        // A local cell receives any background the effect captures, so the face's own saved area
        // is not overwritten by its edge.
        Value saved;
        set_none(saved);
        const Value colour = *field(edge, EDGE_COLOR), image = *field(edge, EDGE_IMAGE);
        run_effects(r, colour, image, style, &saved, ring, x, y, w, h, c);
    }
}

void bevel_colors(int32_t c, int32_t& light, int32_t& dark) {
    double h, s, v;
    // Brightness moves by a quarter while hue and saturation stay: 0x800000 gives light 0xBF0000
    // and dark 0x400000.
    if (rgb_to_hsv_value(c, h, s, v)) {
        light = hsv_to_rgb_value(h, s, std::min(v + 0.25, 1.0));
        dark = v - 0.25 > 0 ? hsv_to_rgb_value(h, s, v - 0.25) : 0;
        return;
    }
    // Without saturation the three channels are equal, so the blue one stands for them all.
    const int32_t b = c & 255;
    const int32_t l = std::min(b + 63, 255), d = std::max(b - 63, 0);
    light = l << 16 | l << 8 | l;
    dark = d << 16 | d << 8 | d;
}

bool rgb_to_hsv_value(int32_t c, double& h, double& s, double& v) {
    const double r = (c >> 16 & 255) / 255.0, g = (c >> 8 & 255) / 255.0, b = (c & 255) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    v = mx;
    s = mx == 0 ? 0 : (mx - mn) / mx;
    // h is not written on this path, so a caller must not read it after false unless it set h
    // itself.
    if (s == 0) return false;
    const double d = mx - mn;
    // These are distances from the largest channel as a share of the spread: 0 for the largest, 1
    // for the smallest. They place the hue within its sector of 60 degrees: 0xFF8000 gives 1 - gc
    // = 0.502, about 30 degrees.
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    // Later tests override earlier ones when channels tie.
    if (mx == r) h = mn == g ? 5 + bc : 1 - gc;
    if (mx == g) h = mn == b ? 1 + rc : 3 - bc;
    if (mx == b) h = mn == r ? 3 + gc : 5 - rc;
    h *= 60;
    return true;
}

int32_t hsv_to_rgb_value(double h, double s, double v) {
    // Pure red comes out of rgb_to_hsv_value as 360, not 0; it has to be folded back to land in
    // sector 0.
    if (h == 360) h = 0;
    const double hh = h / 60;
    const double fi = std::floor(hh);
    const double f = hh - fi;
    // p is the lowest channel; q falls and t rises as f moves through the sector.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    // The range is tested on the double before the cast, because casting a value that int cannot
    // hold is undefined.
    switch (fi >= 0 && fi <= 5 ? static_cast<int>(fi) : -1) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: r = f, g = s, b = v; break;
    }
    auto channel = [](double x) {
        // Channels are truncated, not rounded: 0.5 gives 127.
        const double c = x * 255;
        return c <= 0 ? 0 : c >= 255 ? 255 : static_cast<int32_t>(c);
    };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}
