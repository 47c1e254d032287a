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

// Span generator of a gradient fill through an affine interpolator.
template <class Interpolator>
class SpanGradient {
public:
    SpanGradient(Interpolator& ip, const GradientFunction& f, const agg::rgba8* table, double d1, double d2)
        : ip_(&ip), f_(f), table_(table), d1_(saturate_int(d1 * 16)), d2_(saturate_int(d2 * 16)) {}
    void prepare() {}
    void generate(agg::rgba8* span, int x, int y, unsigned len) {
        switch (f_.kind) {
        case GRADIENT_RADIAL: run<GRADIENT_RADIAL>(span, x, y, len); break;
        case GRADIENT_CONIC: run<GRADIENT_CONIC>(span, x, y, len); break;
        case GRADIENT_DIAMOND: run<GRADIENT_DIAMOND>(span, x, y, len); break;
        case GRADIENT_LINEAR: run<GRADIENT_LINEAR>(span, x, y, len); break;
        case GRADIENT_DIAGONAL: run<GRADIENT_DIAGONAL>(span, x, y, len); break;
        case GRADIENT_CUBIC: run<GRADIENT_CUBIC>(span, x, y, len); break;
        }
    }

private:
    // Flattened: the interpolator's steps are the inner loop.
    template <GradientKind K>
    [[gnu::flatten]] void run(agg::rgba8* span, int x, int y, unsigned len) {
        int64_t range = static_cast<int64_t>(d2_) - d1_;
        if (range < 1) range = 1;
        int64_t d = d2_ == 0 ? 1 : d2_ < 0 ? -static_cast<int64_t>(d2_) : d2_;
        ip_->begin(x + 0.5, y + 0.5, len);
        for (unsigned i = 0; i < len; ++i, ++*ip_) {
            int gx, gy;
            ip_->coordinates(&gx, &gy);
            int64_t k = (gradient_detail::calculate<K>(f_.mode, gx >> 4, gy >> 4, d) - int64_t{d1_}) * 256;
            // A 32-bit division where the operands allow it is much the cheaper.
            if (k > -(int64_t{1} << 31) && k < (int64_t{1} << 31) && range < (int64_t{1} << 31))
                k = static_cast<int32_t>(k) / static_cast<int32_t>(range);
            else
                k /= range;
            span[i] = table_[k < 0 ? 0 : k > 255 ? 255 : k];
        }
    }

    Interpolator* ip_;
    GradientFunction f_;
    const agg::rgba8* table_;
    int32_t d1_, d2_;
};

}  // namespace draw
