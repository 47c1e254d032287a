// Gradient functions and colour tables. A function maps a point of gradient
// space (in 1/16 pixel) to a distance v; the span generator turns v into one
// of 256 table colours between the begin and end offsets.
#pragma once
#include <cstdint>

#include "graphics/draw/agg.h"

namespace draw {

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
        int64_t range = static_cast<int64_t>(d2_) - d1_;
        if (range < 1) range = 1;
        ip_->begin(x + 0.5, y + 0.5, len);
        for (unsigned i = 0; i < len; ++i, ++*ip_) {
            int gx, gy;
            ip_->coordinates(&gx, &gy);
            int64_t v = gradient_calculate(f_, gx >> 4, gy >> 4, d2_);
            int64_t k = (v - d1_) * 256 / range;
            span[i] = table_[k < 0 ? 0 : k > 255 ? 255 : k];
        }
    }

private:
    Interpolator* ip_;
    GradientFunction f_;
    const agg::rgba8* table_;
    int32_t d1_, d2_;
};

}  // namespace draw
