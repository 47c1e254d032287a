/*
 * Supplies the out-of-line half of the gradient code: exact roots and conic angles for the
 * distance templates, a saturating conversion, a run-time entry to those templates, and the
 * 256-colour table. The functions share no state. Distances and colours meet only later, when a
 * span generator turns a distance into a table index.
 */
#include "graphics/draw/gradient.h"

#include <cmath>
#include <cstdlib>

namespace draw {

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

namespace gradient_detail {

int64_t exact_root(uint64_t v) {
    // The double root can be off by rounding, so the loops settle it on the floor: 2^54 - 1
    // converts to 2^54, giving 134217728, which steps down to 134217727.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return static_cast<int64_t>(r);
}

// The angle in 1/16 degree, like the offsets: an end of 360 runs once round
// the circle, an end of 180 twice when repeated.
int64_t conic_angle(int64_t x, int64_t y) {
    // Adding PI moves the atan2 range to 0..1 turn, starting at the negative x axis; the point (1,
    // 0) gives half a turn, 2880.
    double turn = (std::atan2(static_cast<double>(y), static_cast<double>(x)) + PI) / (2 * PI);
    return static_cast<int64_t>(turn * 5760.0);
}

}  // namespace gradient_detail

int32_t saturate_int(double v) {
    // NaN fails both range tests below, so it must be caught before the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

int32_t gradient_calculate(const GradientFunction& f, int64_t x, int64_t y, int32_t d32) {
    // The period serves as a divisor, hence no zero; widening first lets -2^31 be negated.
    int64_t d = d32 == 0 ? 1 : std::llabs(d32);
    switch (f.kind) {
    case GRADIENT_RADIAL: return gradient_detail::calculate<GRADIENT_RADIAL>(f.mode, x, y, d);
    case GRADIENT_CONIC: return gradient_detail::calculate<GRADIENT_CONIC>(f.mode, x, y, d);
    case GRADIENT_DIAMOND: return gradient_detail::calculate<GRADIENT_DIAMOND>(f.mode, x, y, d);
    case GRADIENT_LINEAR: return gradient_detail::calculate<GRADIENT_LINEAR>(f.mode, x, y, d);
    case GRADIENT_DIAGONAL: return gradient_detail::calculate<GRADIENT_DIAGONAL>(f.mode, x, y, d);
    case GRADIENT_CUBIC: return gradient_detail::calculate<GRADIENT_CUBIC>(f.mode, x, y, d);
    }
    return 0;
}

void build_colour_table(agg::rgba8* table, const uint8_t* stops, uint32_t count) {
    auto stop = [&](uint32_t i, int c) -> uint32_t {
        uint32_t b = stops[i * 4 + c];
        return c == 3 ? 255 - b : b;
    };
    if (count == 0) {
        for (int k = 0; k < 256; ++k) table[k] = agg::rgba8(0, 0, 0, 255);
        return;
    }
    if (count == 1) {
        for (int k = 0; k < 256; ++k) table[k] = agg::rgba8(stop(0, 0), stop(0, 1), stop(0, 2), stop(0, 3));
        return;
    }
    if (count == 2) {
        for (int k = 0; k < 256; ++k) {
            uint32_t c[4];
            for (int ch = 0; ch < 4; ++ch) {
                int32_t a = static_cast<int32_t>(stop(0, ch)), b = static_cast<int32_t>(stop(1, ch));
                // Signed arithmetic allows falling channels: 200 to 100 at k = 128 gives 200 - 50
                // = 150.
                c[ch] = static_cast<uint32_t>(a + (b - a) * k / 255);
            }
            table[k] = agg::rgba8(c[0], c[1], c[2], c[3]);
        }
        return;
    }
    double xs[256], ys[256];
    agg::bspline spline[4];
    for (int ch = 0; ch < 4; ++ch) {
        for (uint32_t i = 0; i < count; ++i) {
            xs[i] = static_cast<double>(i) / (count - 1);
            // The transparency byte is splined as written; alpha is taken after.
            ys[i] = stops[i * 4 + ch] / 255.0;
        }
        spline[ch].init(static_cast<int>(count), xs, ys);
    }
    for (int k = 0; k < 256; ++k) {
        uint32_t c[4];
        for (int ch = 0; ch < 4; ++ch) {
            double v = spline[ch].get(k / 255.0);
            // The spline can overshoot between stops, and a negative value must not reach the
            // unsigned cast.
            v = v < 0 ? 0 : v > 1 ? 1 : v;
            c[ch] = static_cast<uint32_t>(v * 255);
        }
        table[k] = agg::rgba8(c[0], c[1], c[2], 255 - c[3]);
    }
}

}  // namespace draw
