// The drawing context's transformations and records.
#include <gtest/gtest.h>

#include "graphics/draw/context.h"

namespace {

using namespace draw;

// Each test builds its own Fixture, so no transformation, path, record or colour table carries
// over from one test to another. The dc_ calls change the context held by the fixture, and the
// tests then read the outcome from its fields. Transformations are checked by sending a known
// point through the current user matrix with map. Gradients are checked through their placement
// matrix and shared tables, and drawing calls through the records or the path they leave.
struct Fixture {
    uint32_t px[4] = {};
    DrawContext dc{DrawTarget{2, 2, 0xFFFFFF, 0xFFFFFF}, PixelTarget{px, 2, 2}};
    std::pair<double, double> map(double x, double y) {
        dc.user.transform(&x, &y);
        return {x, y};
    }
};

TEST(DrawContext, ALaterTransformationIsAppliedFirst) {
    Fixture f;
    dc_translate(f.dc, 10, 0);
    dc_scale(f.dc, 2, 2);
    // The point (1, 1) is scaled to (2, 2) and then moved to (12, 2). The other order would give
    // (22, 2).
    auto [x, y] = f.map(1, 1);
    EXPECT_DOUBLE_EQ(x, 12);
    EXPECT_DOUBLE_EQ(y, 2);
}

TEST(DrawContext, MatrixIsAppliedBeforeTheCurrentTransformation) {
    Fixture f;
    dc_scale(f.dc, 2, 2);
    const double m[6] = {1, 0, 0, 1, 10, 10};
    dc_matrix(f.dc, m);
    // The origin is moved to (10, 10) by m and then doubled. The other order would leave it at
    // (10, 10).
    auto [x, y] = f.map(0, 0);
    EXPECT_DOUBLE_EQ(x, 20);
    EXPECT_DOUBLE_EQ(y, 20);
}

TEST(DrawContext, RotationIsReducedTowardZero) {
    Fixture a, b, c, d;
    dc_rotate(a.dc, 370);
    dc_rotate(b.dc, 10);
    dc_rotate(c.dc, -370);
    dc_rotate(d.dc, -10);
    EXPECT_TRUE(a.dc.user.is_equal(b.dc.user, 1e-12));
    EXPECT_TRUE(c.dc.user.is_equal(d.dc.user, 1e-12));
    // Ten degrees take (10, 0) to about (9.85, 1.74), which is why x stays above 9 and y is
    // positive.
    auto [x, y] = b.map(10, 0);
    EXPECT_GT(y, 0) << "positive angles turn clockwise on a y-down image";
    EXPECT_GT(x, 9);
}

TEST(DrawContext, TransformScalesAndRotatesAboutItsCentre) {
    Fixture f;
    dc_transform(f.dc, 90, 10, 10, 2, 2, 5, 0);
    // Relative to the centre (10, 10) the point is (1, 0). It is scaled to (2, 0), turned to (0,
    // 2), put back at (10, 12) and moved by 5 to (15, 12).
    auto [x, y] = f.map(11, 10);
    EXPECT_NEAR(x, 15, 1e-9);
    EXPECT_NEAR(y, 12, 1e-9);
}

TEST(DrawContext, PushAndPop) {
    Fixture f;
    dc_translate(f.dc, 3, 4);
    EXPECT_EQ(dc_push_matrix(f.dc), 1);
    dc_scale(f.dc, 5, 5);
    EXPECT_EQ(dc_pop_matrix(f.dc), 0);
    auto [x, y] = f.map(0, 0);
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, 4);
    // The return value is the depth left on the stack. A pop with nothing pushed answers -1 and
    // keeps the current matrix.
    EXPECT_EQ(dc_pop_matrix(f.dc), -1);
    std::tie(x, y) = f.map(0, 0);
    EXPECT_DOUBLE_EQ(x, 3);
}

TEST(DrawContext, GradientPlacementScalesThenRotatesThenTranslates) {
    Fixture f;
    // The first byte is the number of stops, so this list has none.
    const uint8_t stops[1] = {0};
    dc_fill_gradient(f.dc, 3, 100, 0, 0, 10, 90, 2, 1, stops, 0);
    // (1, 0) becomes (2, 0), then (0, 2), then (100, 2). Rotating before scaling would end at y =
    // 1.
    double x = 1, y = 0;
    f.dc.gradient_placement.transform(&x, &y);
    EXPECT_NEAR(x, 100, 1e-9);
    EXPECT_NEAR(y, 2, 1e-9);
    dc_fill_gradient(f.dc, 9, 0, 0, 0, 10, 0, 1, 1, stops, 0);
    ASSERT_NE(f.dc.gradient, nullptr);
    EXPECT_EQ(f.dc.gradient->kind, GRADIENT_LINEAR) << "an unknown kind keeps the previous function";
}

// A gradient of the stops just used takes their table again; other stops,
// even of the same colours in another count, build their own.
TEST(DrawContext, GradientsOfTheLastStopsShareTheirTable) {
    Fixture f;
    // A count comes first, then red, green, blue and transparency for each stop.
    const uint8_t red_blue[9] = {2, 255, 0, 0, 0, 0, 0, 255, 0};
    const uint8_t red_blue_half[9] = {2, 255, 0, 0, 0, 0, 0, 255, 128};
    const uint8_t red_blue_red[13] = {3, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    struct Row {
        const uint8_t* stops;
        size_t tables;
        bool opaque;
    };
    // The table count is cumulative. The last row repeats the first stops but still adds a fourth
    // table, because other stops were used in between.
    const Row rows[] = {{red_blue, 1, true}, {red_blue, 1, true}, {red_blue_half, 2, false},
                        {red_blue_red, 3, true}, {red_blue, 4, true}};
    std::vector<const ColourTable*> used;
    for (const Row& row : rows) {
        dc_fill_gradient(f.dc, 3, 0, 0, 0, 10, 0, 1, 1, row.stops, 0);
        used.push_back(f.dc.state.colour_table);
        EXPECT_EQ(f.dc.colour_tables.size(), row.tables) << "after " << used.size() << " gradients";
        EXPECT_EQ(f.dc.state.colour_table->opaque, row.opaque) << "gradient " << used.size();
        agg::rgba8 built[256];
        build_colour_table(built, row.stops + 1, row.stops[0]);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(f.dc.state.colour_table->pixels[k],
                      make_pixel(built[k].r, built[k].g, built[k].b, 255u - built[k].a))
                << "gradient " << used.size() << " entry " << k;
    }
    EXPECT_EQ(used[0], used[1]);
    EXPECT_NE(used[1], used[4]) << "only the last stops are shared";
}

TEST(DrawContext, RecordsSnapshotTheState) {
    Fixture f;
    dc_pen(f.dc, Rgba{255, 0, 0, 255}, nullptr, 0, 0);
    dc_box(f.dc, 0, 0, 1, 1);
    dc_pen(f.dc, Rgba{0, 0, 255, 0}, nullptr, 0, 0);
    dc_line_width(f.dc, 0);
    dc_clip(f.dc, 0, 0, 1, 1);
    dc_box(f.dc, 0, 0, 1, 1);
    // Pen and line-width calls change only the state, so the two boxes and the clip make three
    // records.
    ASSERT_EQ(f.dc.records.size(), 3u);
    EXPECT_EQ(f.dc.records[0].pen_colour.r, 255);
    EXPECT_TRUE(f.dc.records[0].pen_on);
    EXPECT_EQ(f.dc.records[1].kind, KIND_CLIP);
    EXPECT_EQ(f.dc.records[1].pen_colour.a, 0) << "a clip carries the record defaults";
    EXPECT_FALSE(f.dc.records[2].pen_on);
    EXPECT_EQ(f.dc.records[2].pen_colour.r, 255) << "pen off keeps its colour";
    EXPECT_DOUBLE_EQ(f.dc.records[2].line_width, 1.0);
}

TEST(DrawContext, FullArcIsNotClosedToItsCentre) {
    Fixture f;
    dc_arc(f.dc, 5, 5, 3, 3, 0, 360, true);
    double x, y;
    f.dc.path.last_vertex(&x, &y);
    EXPECT_NE(x, 5);
    // The quarter arc ends with a closing command, so its centre is the vertex before that one.
    dc_arc(f.dc, 5, 5, 3, 3, 0, 90, true);
    unsigned cmd = f.dc.path.last_vertex(&x, &y);
    EXPECT_TRUE(agg::is_end_poly(cmd));
    f.dc.path.prev_vertex(&x, &y);
    EXPECT_DOUBLE_EQ(x, 5);
}

}  // namespace
