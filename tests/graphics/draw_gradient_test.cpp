// Gradient functions per kind and spread, and colour tables from stops.
#include <gtest/gtest.h>

#include "graphics/draw/gradient.h"

namespace {

using namespace draw;

// Checks the arithmetic behind gradients in two parts. gradient_calculate turns a point and a
// length d into a position along the gradient, with the spread deciding what happens outside 0 to
// d. build_colour_table turns a list of stops into the 256 colours that such a position selects
// from. The rows here feed the first part, and separate tests cover tables of none, one, two and
// three stops.
struct GradientRow {
    const char* name;
    GradientKind kind;
    Spread spread;
    int64_t x, y;
    int32_t d;
    int32_t v;
};

// With d = 64, position 100 repeats to 100 - 64 = 36 and reflects to 128 - 100 = 28. Below zero,
// -10 repeats to 54 and reflects to 10. The radial point (30, 40) lies at 50, which with d = 16
// repeats to 2 and reflects to 14.
TEST(DrawGradient, FunctionsBySpread) {
    // A full conic turn is 5760 steps whatever d is, so (1, 1) at 3600 repeats to 720 when d is
    // 2880. Diamond takes the larger absolute coordinate, cubic the root of the product: 4 x 9
    // gives 6.
    const GradientRow rows[] = {
        {"linear normal", GRADIENT_LINEAR, SPREAD_NORMAL, 100, 0, 64, 100},
        {"linear repeat", GRADIENT_LINEAR, SPREAD_REPEAT, 100, 0, 64, 36},
        {"linear reflect", GRADIENT_LINEAR, SPREAD_REFLECT, 100, 0, 64, 28},
        {"linear repeat below zero", GRADIENT_LINEAR, SPREAD_REPEAT, -10, 0, 64, 54},
        {"linear reflect below zero", GRADIENT_LINEAR, SPREAD_REFLECT, -10, 0, 64, 10},
        {"radial", GRADIENT_RADIAL, SPREAD_NORMAL, 30, 40, 16, 50},
        {"radial repeat", GRADIENT_RADIAL, SPREAD_REPEAT, 30, 40, 16, 2},
        {"radial reflect", GRADIENT_RADIAL, SPREAD_REFLECT, 30, 40, 16, 14},
        {"diamond", GRADIENT_DIAMOND, SPREAD_NORMAL, -7, 5, 16, 7},
        {"diagonal divides by d", GRADIENT_DIAGONAL, SPREAD_NORMAL, 6, -4, 3, 8},
        {"cubic", GRADIENT_CUBIC, SPREAD_NORMAL, 4, 9, 16, 6},
        {"conic half turn", GRADIENT_CONIC, SPREAD_NORMAL, 1, 0, 5760, 2880},
        {"conic three quarters", GRADIENT_CONIC, SPREAD_NORMAL, 0, 1, 5760, 4320},
        {"conic angle does not depend on d", GRADIENT_CONIC, SPREAD_NORMAL, 0, 1, 2880, 4320},
        {"conic end 180 repeats twice round", GRADIENT_CONIC, SPREAD_REPEAT, 1, 1, 2880, 720},
        {"d of 0 counts as 1", GRADIENT_DIAGONAL, SPREAD_NORMAL, 6, 4, 0, 24},
        {"radial beyond 32 bits is exact", GRADIENT_RADIAL, SPREAD_NORMAL, int64_t{1} << 26, int64_t{1} << 26, 16,
         94906265},
        {"clamped to 32 bits", GRADIENT_DIAGONAL, SPREAD_NORMAL, int64_t{1} << 30, int64_t{1} << 30, 1, 2147483647},
    };
    for (const GradientRow& r : rows)
        EXPECT_EQ(gradient_calculate(GradientFunction{r.kind, r.spread}, r.x, r.y, r.d), r.v) << r.name;
}

TEST(DrawGradient, NoStopsGiveBlack) {
    agg::rgba8 t[256];
    uint8_t none[1] = {0};
    build_colour_table(t, none, 0);
    EXPECT_EQ(t[0].r + t[128].g + t[255].b, 0);
    EXPECT_EQ(t[77].a, 255);
}

TEST(DrawGradient, OneStopIsSolid) {
    agg::rgba8 t[256];
    // The fourth byte is transparency, so 55 becomes alpha 200.
    const uint8_t stop[4] = {10, 20, 30, 55};
    build_colour_table(t, stop, 1);
    for (int k : {0, 100, 255}) {
        EXPECT_EQ(t[k].r, 10);
        EXPECT_EQ(t[k].b, 30);
        EXPECT_EQ(t[k].a, 200);
    }
}

TEST(DrawGradient, TwoStopsBlendStraight) {
    agg::rgba8 t[256];
    // At entry 128 green is 100 x 128 / 255, cut to 50, and alpha has fallen from 255 to 127.
    const uint8_t stops[8] = {0, 0, 0, 0, 255, 100, 255, 255};
    build_colour_table(t, stops, 2);
    EXPECT_EQ(t[0].r, 0);
    EXPECT_EQ(t[128].r, 128);
    EXPECT_EQ(t[128].g, 50);
    EXPECT_EQ(t[255].r, 255);
    EXPECT_EQ(t[0].a, 255);
    EXPECT_EQ(t[255].a, 0);
    EXPECT_EQ(t[128].a, 127);
}

TEST(DrawGradient, ThreeStopsFollowTheSpline) {
    agg::rgba8 t[256];
    const uint8_t stops[12] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    build_colour_table(t, stops, 3);
    EXPECT_EQ(t[0].r, 255);
    EXPECT_EQ(t[0].g, 0);
    EXPECT_EQ(t[255].b, 255);
    // The middle stop falls at 127.5, between two entries, so entry 128 is only nearly pure green.
    EXPECT_GE(t[128].g, 250);
    EXPECT_LE(t[128].r, 5);
    EXPECT_EQ(t[128].a, 255);
}

TEST(DrawGradient, SaturatingConversion) {
    EXPECT_EQ(saturate_int(1e300), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(saturate_int(-1e300), -2147483647 - 1);
    // NaN has no integer value, and a plain cast of it would be undefined.
    EXPECT_EQ(saturate_int(std::nan("")), 0);
    EXPECT_EQ(saturate_int(-2.9), -2);
}

}  // namespace
