// Gradient functions and colour tables. A function maps a point of gradient
// space (in 1/16 pixel) to a distance v; the span generator turns v into one
// of 256 table colours between the begin and end offsets.
#pragma once
#include <cstdint>
#include <limits>

#include "graphics/draw/agg.h"

namespace draw {

namespace gradient_detail {
int64_t exact_root(uint64_t v);
int64_t conic_angle(int64_t x, int64_t y);
}  // namespace gradient_detail

enum GradientKind : uint32_t {
    GRADIENT_RADIAL, GRADIENT_CONIC, GRADIENT_DIAMOND, GRADIENT_LINEAR, GRADIENT_DIAGONAL, GRADIENT_CUBIC,
};
enum Spread : uint32_t { SPREAD_NORMAL, SPREAD_REPEAT, SPREAD_REFLECT };

struct GradientFunction {
    GradientKind kind;
    Spread mode;
};

// v for the point (x, y) with period d (0 counts as 1), after the spread;
// computed in 64 bits and clamped to 32.
int32_t gradient_calculate(const GradientFunction& f, int64_t x, int64_t y, int32_t d);

namespace gradient_detail {

inline int64_t integer_root(uint64_t v) {
    if (v <= 0xFFFFFFFFu) return agg::fast_sqrt(static_cast<unsigned>(v));
    return exact_root(v);
}

// The distance before the spread; d is positive.
template <GradientKind K>
inline int64_t distance(int64_t x, int64_t y, int64_t d) {
    int64_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    if constexpr (K == GRADIENT_RADIAL) return integer_root(static_cast<uint64_t>(x * x + y * y));
    if constexpr (K == GRADIENT_DIAMOND) return ax > ay ? ax : ay;
    if constexpr (K == GRADIENT_LINEAR) return x;
    if constexpr (K == GRADIENT_DIAGONAL) return ax * ay / d;
    if constexpr (K == GRADIENT_CUBIC) return integer_root(static_cast<uint64_t>(ax * ay));
    if constexpr (K == GRADIENT_CONIC) return conic_angle(x, y);
    return 0;
}

inline int64_t non_negative_mod(int64_t v, int64_t d) {
    int64_t m = v % d;
    return m < 0 ? m + d : m;
}

template <GradientKind K>
inline int32_t calculate(Spread mode, int64_t x, int64_t y, int64_t d) {
    int64_t v = distance<K>(x, y, d);
    if (mode == SPREAD_REPEAT) {
        v = K == GRADIENT_RADIAL ? v % d : non_negative_mod(v, d);
    } else if (mode == SPREAD_REFLECT) {
        int64_t w = non_negative_mod(v, 2 * d);
        v = w < d ? w : 2 * d - w;
    }
    return v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : v < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(v);
}

}  // namespace gradient_detail

// The 256-entry table from `count` stops of 4 bytes each (red, green, blue,
// transparency): none gives black, one a solid colour, two a straight blend,
// three or more a B-spline per channel.
void build_colour_table(agg::rgba8* table, const uint8_t* stops, uint32_t count);

// Number-to-int conversions that saturate instead of overflowing.
int32_t saturate_int(double v);

// n / d for 0 <= n < 2^31 by a multiply and a shift: m is 2^s / d rounded
// up with s = 31 + ceil(log2 d), which makes the quotient exact in that range.
struct ExactDivider {
    uint64_t m;
    unsigned s;
    explicit ExactDivider(uint32_t d) {
        unsigned l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        s = 31 + l;
        m = (uint64_t{1} << s) / d + 1;
    }
    uint32_t divide(uint32_t n) const { return static_cast<uint32_t>((n * m) >> s); }
};

// A linear gradient without spread along one span, for a range whose
// 256ths fit 31 bits: v is the x coordinate in 1/16 pixel, held to d1 ..
// d1 + range first, so that the index needs no test but the last, where
// range 256ths give 256. Out of line, so that its values stay in registers.
[[gnu::noinline]] inline void linear_span(uint32_t* span, unsigned len, agg::dda2_line_interpolator gx, int32_t d1,
                                          uint32_t range, ExactDivider divider, const uint32_t* table) {
    const int64_t lo = d1, hi = int64_t{d1} + range;
    for (unsigned i = 0; i < len; ++i, ++gx) {
        int64_t v = gx.y() >> 4;
        v = v < lo ? lo : v > hi ? hi : v;
        const uint32_t index = divider.divide(static_cast<uint32_t>(v - lo) << 8);
        span[i] = table[index < 255 ? index : 255];
    }
}

// Span generator of a gradient fill through an affine interpolator: the
// table's pixels for a run of pixels.
template <class Interpolator>
class SpanGradient {
public:
    SpanGradient(Interpolator& ip, const GradientFunction& f, const uint32_t* table, double d1, double d2)
        : ip_(&ip), f_(f), table_(table), d1_(saturate_int(d1 * 16)), d2_(saturate_int(d2 * 16)) {}
    void generate(uint32_t* span, int x, int y, unsigned len) {
        switch (f_.mode) {
        case SPREAD_REPEAT: by_kind<SPREAD_REPEAT>(span, x, y, len); break;
        case SPREAD_REFLECT: by_kind<SPREAD_REFLECT>(span, x, y, len); break;
        default: by_kind<SPREAD_NORMAL>(span, x, y, len); break;
        }
    }

private:
    template <Spread M>
    void by_kind(uint32_t* span, int x, int y, unsigned len) {
        switch (f_.kind) {
        case GRADIENT_RADIAL: run<GRADIENT_RADIAL, M>(span, x, y, len); break;
        case GRADIENT_CONIC: run<GRADIENT_CONIC, M>(span, x, y, len); break;
        case GRADIENT_DIAMOND: run<GRADIENT_DIAMOND, M>(span, x, y, len); break;
        case GRADIENT_LINEAR: run<GRADIENT_LINEAR, M>(span, x, y, len); break;
        case GRADIENT_DIAGONAL: run<GRADIENT_DIAGONAL, M>(span, x, y, len); break;
        case GRADIENT_CUBIC: run<GRADIENT_CUBIC, M>(span, x, y, len); break;
        }
    }

    // index = ((v - d1) x 256) / (d2 - d1), clamped to 0..255: only values
    // inside the range need the division.
    template <GradientKind K, Spread M>
    [[gnu::flatten]] void run(uint32_t* span, int x, int y, unsigned len) {
        int64_t range = static_cast<int64_t>(d2_) - d1_;
        if (range < 1) range = 1;
        const int64_t d = d2_ == 0 ? 1 : d2_ < 0 ? -static_cast<int64_t>(d2_) : d2_;
        const int64_t top = range * 256;
        const bool small = top <= (int64_t{1} << 31);
        const ExactDivider divider(small ? static_cast<uint32_t>(range) : 1);
        const int64_t d1 = d1_;
        const uint32_t* table = table_;
        auto pixel = [&](int gx, int gy) {
            const int64_t k = (gradient_detail::calculate<K>(M, gx >> 4, gy >> 4, d) - d1) * 256;
            uint32_t index;
            if (k <= 0) index = 0;
            else if (k >= top) index = 255;
            else index = small ? divider.divide(static_cast<uint32_t>(k)) : static_cast<uint32_t>(k / range);
            return table[index];
        };
        if constexpr (K == GRADIENT_LINEAR) {
            // x alone decides: the interpolator's own steps for x, without those for y.
            double x1 = x + 0.5, y1 = y + 0.5, x2 = x + 0.5 + len, y2 = y + 0.5;
            ip_->transformer().transform(&x1, &y1);
            ip_->transformer().transform(&x2, &y2);
            constexpr double scale = 1 << Interpolator::subpixel_shift;
            const int from = agg::iround(x1 * scale), to = agg::iround(x2 * scale);
            // The rows of a gradient along x repeat: the same steps give the pixels already there.
            if (span == last_.span && len == last_.len && from == last_.from && to == last_.to) return;
            last_ = {span, len, from, to};
            agg::dda2_line_interpolator gx(from, to, static_cast<int>(len));
            if (M == SPREAD_NORMAL && small) {
                linear_span(span, len, gx, d1_, static_cast<uint32_t>(range), divider, table);
                return;
            }
            for (unsigned i = 0; i < len; ++i, ++gx) span[i] = pixel(gx.y(), 0);
        } else {
            // A copy of the interpolator's state stays in registers: stores into
            // the span could otherwise alias it.
            Interpolator ip = *ip_;
            ip.begin(x + 0.5, y + 0.5, len);
            for (unsigned i = 0; i < len; ++i, ++ip) {
                int gx, gy;
                ip.coordinates(&gx, &gy);
                span[i] = pixel(gx, gy);
            }
        }
    }

    Interpolator* ip_;
    struct {
        const uint32_t* span;
        unsigned len;
        int from, to;
    } last_{nullptr, 0, 0, 0};
    GradientFunction f_;
    const uint32_t* table_;
    int32_t d1_, d2_;
};

}  // namespace draw
