// The EFFECT pixel operations on tiny fixtures with pixels worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/effect/effect_ops.h"

namespace {

// Applies each tested effect function to images of a few pixels and compares the result with
// values that can be checked by hand. A Pix owns its pixels and view() passes a pointer into them,
// so the Pix must outlive the call, and passing one Pix as both source and destination runs an
// operation in place. Pixels are 0xTTRRGGBB, where T is transparency: 00 is opaque and FF fully
// transparent. Many destinations are reused from call to call, so an expectation describes the
// latest call.
struct Pix {
    int32_t w, h;
    std::vector<uint32_t> px;
    Pix(int32_t w_, int32_t h_, std::vector<uint32_t> p = {}) : w(w_), h(h_), px(std::move(p)) {
        // A short list is padded with zeros and a long one cut, so a Pix made without a list is an
        // all-zero destination of the right size.
        px.resize(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
    ImageView view() { return ImageView{px.data(), w, h}; }
    // Row-major and unchecked: the caller keeps x below w and y below h.
    uint32_t at(int32_t x, int32_t y) const { return px[static_cast<size_t>(y * w + x)]; }
};

std::string hex(const std::vector<uint32_t>& v) {
    std::string out;
    for (const uint32_t p : v) {
        // Eight digits, a space and the terminator take 10 of the 12 bytes.
        char b[12];
        std::snprintf(b, sizeof b, "%08X ", p);
        out += b;
    }
    return out;
}

// Variadic because the pixel list contains commas. Comparing hex text makes a failure readable,
// and a list of the wrong length fails as well.
#define EXPECT_PIXELS(pix, ...) EXPECT_EQ(hex((pix).px), hex(std::vector<uint32_t>{__VA_ARGS__}))

// A to D are opaque with different bytes in every channel, so a moved or swapped channel shows. T
// is fully transparent black.
constexpr uint32_t A = 0x00112233, B = 0x00445566, C = 0x00778899, D = 0x00AABBCC, T = 0xFF000000;

}  // namespace

TEST(EffectColour, LumaClampsAtBothEndsAndKeepsT) {
    Pix src(3, 1, {0x00FA0A00, 0x000A0A0A, 0x7F808080}), up(3, 1), down(3, 1);
    // 250 + 20 stops at 255 (FF), 10 + 20 is 1E, and the top byte 7F is left alone.
    effect_luma(up.view(), src.view(), 20);
    EXPECT_PIXELS(up, 0x00FF1E14, 0x001E1E1E, 0x7F949494);
    effect_luma(down.view(), src.view(), -20);
    EXPECT_PIXELS(down, 0x00E60000, 0x00000000, 0x7F6C6C6C);
    // An amount past 255 acts as 255.
    effect_luma(up.view(), src.view(), INT32_MIN);
    // INT32_MIN has no positive counterpart in 32 bits, so this also covers the limit being
    // applied before any change of sign. Colours drop to 0 while T stays 7F.
    EXPECT_PIXELS(up, 0x00000000, 0x00000000, 0x7F000000);
}

TEST(EffectColour, GrayscaleInvertMultiplyDifference) {
    Pix src(2, 1, {0x00FF0000, 0xFF102030}), out(2, 1);
    // The weights are 30, 59 and 11 percent: pure red gives 255 * 0.30 = 76.5, cut to 76 (4C).
    effect_grayscale(out.view(), src.view());
    EXPECT_PIXELS(out, 0x004C4C4C, 0xFF1C1C1C);  // 76; (480 + 1888 + 528) * 0.01 = 28.96
    effect_invert(out.view(), src.view());
    EXPECT_PIXELS(out, 0x0000FFFF, 0xFFEFDFCF);
    // 128 is the neutral factor, since (c * 128) >> 7 is c again.
    effect_multiply(out.view(), src.view(), 0x808080);
    EXPECT_PIXELS(out, 0x00FF0000, 0xFF102030);
    effect_multiply(out.view(), src.view(), 0xFFFFFF);
    EXPECT_PIXELS(out, 0x00FF0000, 0xFF1F3F5F);  // (c * 255) >> 7, at most 255
    // The difference is absolute: 255 - 32 = 223 (DF), and 16 - 32 gives 10 rather than a clamped
    // 0.
    effect_difference(out.view(), src.view(), 0x204060);
    EXPECT_PIXELS(out, 0x00DF4060, 0xFF102030);
}

TEST(EffectColour, ContrastAboutTheMeans) {
    Pix flat(2, 2, {0x00406080, 0x00406080, 0x00406080, 0x00406080}), out(2, 2);
    // In a flat image each channel equals its own mean, so there is no distance to stretch or
    // shrink, whatever the amount.
    for (const int32_t n : {0, 10, 128, -50, INT32_MIN}) {
        effect_contrast(out.view(), flat.view(), n);
        EXPECT_EQ(out.px, flat.px) << n;
    }
    Pix two(2, 1, {0x00000000, 0x80646464}), o2(2, 1);
    // 100 becomes 50 * 2 + 50 = 150 (96) and 0 becomes -50, clamped to 0. The mean counts the
    // half-transparent pixel in full.
    effect_contrast(o2.view(), two.view(), 18);  // mean 50: (c - 50) * 36 / 18 + 50
    EXPECT_PIXELS(o2, 0x00000000, 0x80969696);
    // 50 * 18 / 32 is 28.125. Cutting toward zero on both sides gives 50 - 28 = 22 (16) and 50 +
    // 28 = 78 (4E).
    effect_contrast(o2.view(), two.view(), -7);  // (c - 50) * 18 / 32 + 50
    EXPECT_PIXELS(o2, 0x00161616, 0x804E4E4E);  // -28 and 28, truncated
}

TEST(EffectColour, AlphamulScalesOpacity) {
    Pix src(3, 1, {0x00123456, 0x80123456, 0xFF123456}), out(3, 1);
    effect_alphamul(out.view(), src.view(), 0);
    EXPECT_EQ(out.px, src.px);
    effect_alphamul(out.view(), src.view(), 255);
    EXPECT_PIXELS(out, 0xFF123456, 0xFF123456, 0xFF123456);
    // For T = 128: 127 * 127 / 255 is 63, and 255 - 63 = 192 (C0). A fully transparent pixel stays
    // as it is.
    effect_alphamul(out.view(), src.view(), 128);  // 255 - (255 - T) * 127 / 255
    EXPECT_PIXELS(out, 0x80123456, 0xC0123456, 0xFF123456);
}

TEST(EffectColour, TwoImagesOverTheirOverlap) {
    Pix src(2, 2, {0x00102030, 0x00102030, 0x00102030, 0x40102030});
    Pix other(1, 1, {0x80F0F0F0}), out(2, 2);
    // At offset 1,1 the single pixel covers only the bottom right one. 16 + 240 = 256 is clamped
    // to FF, and T comes from the first image: 40, not 80.
    effect_add(out.view(), src.view(), other.view(), 1, 1);
    EXPECT_PIXELS(out, 0x00102030, 0x00102030, 0x00102030, 0x40FFFFFF);
    effect_add(out.view(), src.view(), other.view(), -5, -5);  // a negative offset is 0
    EXPECT_PIXELS(out, 0x00FFFFFF, 0x00102030, 0x00102030, 0x40102030);
    // The second image's T of 128 sets the shares: (30480 + 2048) / 255 = 127 (7F) for the red
    // channel.
    effect_mix(out.view(), src.view(), other.view(), 0, 0);  // (240 * 127 + c * 128) / 255
    EXPECT_PIXELS(out, 0x007F878F, 0x00102030, 0x00102030, 0x40102030);
    Pix grey(2, 1, {0x00808080, 0x00000000}), g(2, 1, {0x00405060, 0x00FFFFFF}), go(2, 1);
    effect_gradmul(go.view(), grey.view(), g.view());  // 128 keeps, 0 darkens by 255
    EXPECT_PIXELS(go, 0x00405060, 0x00000000);
}

TEST(EffectColour, GradientReachesButNeverHitsTheSecondColour) {
    Pix row(256, 1), col(1, 3);
    // The step is distance over the full width, not width less one: 255 * 128 / 256 is 127 (7F)
    // and 255 * 255 / 256 is 254 (FE).
    effect_gradient(row.view(), true, 1, 0, 0x000000, 0xFFFFFF);
    EXPECT_EQ(row.at(0, 0), 0x00000000u);
    EXPECT_EQ(row.at(128, 0), 0x007F7F7Fu);
    EXPECT_EQ(row.at(255, 0), 0x00FEFEFEu);
    effect_gradient(col.view(), true, 0, -1, 0x0000FF, 0x000000);
    EXPECT_PIXELS(col, 0x00000055, 0x000000AA, 0x000000FF);  // the first colour in the bottom row
    Pix diag(2, 2);
    effect_gradient(diag.view(), true, 1, 1, 0x000000, 0x00FF00);  // dmax 2: distances 0 1 / 1 1
    EXPECT_PIXELS(diag, 0x00000000, 0x00007F00, 0x00007F00, 0x00007F00);
}

TEST(EffectColour, ColourFormsMatchTheImageForms) {
    // The values include both ends of the range and FA0A00, whose red passes 255 when 20 is added.
    // Their top byte is 0, so whole pixels can be compared with the colour results.
    for (const int32_t c : {0x000000, 0xFA0A00, 0x123456, 0xFFFFFF}) {
        Pix one(1, 1, {static_cast<uint32_t>(c)}), out(1, 1);
        effect_luma(out.view(), one.view(), 20);
        EXPECT_EQ(static_cast<uint32_t>(luma_colour(c, 20)), out.px[0]);
        effect_tint(out.view(), one.view(), 77);
        EXPECT_EQ(static_cast<uint32_t>(tint_colour(c, 77)), out.px[0]);
        effect_grayscale(out.view(), one.view());
        EXPECT_EQ(static_cast<uint32_t>(grayscale_colour(c)), out.px[0]);
        effect_invert(out.view(), one.view());
        EXPECT_EQ(static_cast<uint32_t>(invert_colour(c)), out.px[0]);
    }
    // -1 passes through unchanged instead of being treated as a pixel, while 0 is an ordinary
    // black.
    EXPECT_EQ(luma_colour(-1, 20), -1);
    EXPECT_EQ(invert_colour(-1), -1);
    EXPECT_EQ(invert_colour(0), 0xFFFFFF);
    EXPECT_EQ(colorize_colour(0x808080, 0x808080), 0x404040);  // grey tint: blue * m / 255
}

TEST(EffectFilters, SmallImagesAndBorders) {
    // A 2x2 image has no pixel with neighbours on all four sides, so both filters must copy it.
    Pix two(2, 2, {A, B, C, D}), out(2, 2);
    effect_blur(out.view(), two.view());
    EXPECT_EQ(out.px, two.px);
    effect_sharpen(out.view(), two.view());
    EXPECT_EQ(out.px, two.px);
    // 3x3: only the centre changes.
    Pix nine(3, 3, {0x000A0A0A, 0x00141414, 0x000A0A0A, 0x00141414, 0x7F646464, 0x00141414, 0x000A0A0A,
                    0x00141414, 0x000A0A0A}),
        o(3, 3);
    // Only the four orthogonal neighbours count: the corners hold 10, and including them would
    // pull the result below 36 (24).
    effect_blur(o.view(), nine.view());
    EXPECT_EQ(o.at(1, 1), 0x7F242424u);  // (100 + 4 * 20) / 5
    EXPECT_EQ(o.at(0, 0), nine.at(0, 0));
    effect_sharpen(o.view(), nine.view());
    EXPECT_EQ(o.at(1, 1), 0x7FB4B4B4u);  // (800 - 80) / 4 = 180
    Pix dark(3, 3, {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00000000, 0x00FFFFFF, 0x00FFFFFF,
                    0x00FFFFFF, 0x00FFFFFF});
    // (0 - 4 * 255) / 4 is -255, which must not wrap into a bright value.
    effect_sharpen(o.view(), dark.view());
    EXPECT_EQ(o.at(1, 1), 0x00000000u);  // clamped at 0
}

TEST(EffectFilters, EmbossOfOneColourIsMidGrey) {
    // Sizes of one row or one column make an edge pixel stand in on both sides at once. The
    // input's T of 80 does not reach the result.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {4, 1}, {1, 4}, {3, 3}}) {
        Pix flat(w, h), out(w, h);
        for (auto& p : flat.px) p = 0x80123456;
        effect_emboss(out.view(), flat.view());
        for (const uint32_t p : out.px) EXPECT_EQ(p, 0x00808080u) << w << "x" << h;
    }
    // A step from black to white, its edge pixels standing in for the missing neighbours.
    Pix step(2, 1, {0x00000000, 0x00FFFFFF}), out(2, 1);
    effect_emboss(out.view(), step.view());
    EXPECT_PIXELS(out, 0x00808080, 0x00808080);  // both sums are 1020: no range, mid grey
}

TEST(EffectFilters, ConvolveShiftsItsWindowAtTheBorders) {
    Pix src(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), out(3, 3);
    // Multiplying by 0x010101 copies the small number into all three channels. The 80 on top shows
    // that the convolution returns opaque pixels.
    for (auto& p : src.px) p = 0x80000000 | p * 0x010101;
    ConvolveKernel identity{{0, 0, 0, 0, 1, 0, 0, 0, 0}};
    effect_convolve(out.view(), src.view(), identity, 0, 0, false);
    for (const uint32_t p : out.px) EXPECT_EQ(p, 0x00050505u);  // every window is centred on the middle
    ConvolveKernel edge{{-1, -1, -1, -1, 8, -1, -1, -1, -1}};
    // The centre gives 8 * 5 - 40 = 0, and adding the offset of 10 leaves 0A. The divisor argument
    // of 0 asks for the sum of the weights, which is itself 0 here.
    effect_convolve(out.view(), src.view(), edge, 0, 10, false);  // sums to 0: divisor 1
    EXPECT_EQ(out.at(1, 1), 0x000A0A0Au);
    Pix wide(4, 1, {0x000A0A0A, 0x00141414, 0x001E1E1E, 0x00282828}), o4(4, 1);
    // The kernel averages left and right: (10 + 30) / 2 = 20 (14) and (20 + 40) / 2 = 30 (1E). The
    // outer columns reuse the window of the column next to them, so each value appears twice.
    effect_convolve(o4.view(), wide.view(), ConvolveKernel{{0, 0, 0, 1, 0, 1, 0, 0, 0}}, 2, 0, true);
    EXPECT_PIXELS(o4, 0x00141414, 0x00141414, 0x001E1E1E, 0x001E1E1E);
}

TEST(EffectFilters, AntiAliasNeedsTwoOrthogonalNeighbours) {
    Pix hole(3, 3, {A, A, A, A, T, A, A, A, A}), out(3, 3);
    effect_anti_alias(out.view(), hole.view());
    EXPECT_EQ(out.at(1, 1), A);  // a blend of identical neighbours, now opaque
    // The middle pixel has just one opaque orthogonal neighbour, which is too few, so nothing
    // changes.
    Pix lone(3, 1, {A, T, T}), o2(3, 1);
    effect_anti_alias(o2.view(), lone.view());
    EXPECT_EQ(o2.px, lone.px);
    Pix corner(2, 2, {T, B, B, T}), o3(2, 2);
    effect_anti_alias(o3.view(), corner.view());
    // Two of four orthogonal neighbours: weights 17 + 17 of 100 become opacity.
    EXPECT_EQ(o3.at(0, 0), (255u - 34u * 255u / 100u) << 24 | B);
}

TEST(EffectGeometry, FlipReflectRotate) {
    Pix row(3, 1, {A, B, C}), out(3, 1);
    effect_flip(out.view(), row.view(), false, 0, 0);
    EXPECT_PIXELS(out, C, B, A);
    Pix col(1, 3, {A, B, C}), oc(1, 3);
    effect_flip(oc.view(), col.view(), true, 0, 1);
    EXPECT_PIXELS(oc, C, B, A);
    // With the flag set and both directions 0 the image is copied. With the flag off, as in the
    // first call, the same zeros reverse the row.
    effect_flip(out.view(), row.view(), true, 0, 0);
    EXPECT_PIXELS(out, A, B, C);
    Pix four(4, 1, {A, B, C, D}), o4(4, 1);
    // The sign picks the half that survives: 1 mirrors the left half onto the right, -1 the right
    // half onto the left.
    effect_reflect(o4.view(), four.view(), 1, 0);
    EXPECT_PIXELS(o4, A, B, B, A);
    effect_reflect(o4.view(), four.view(), -1, 0);
    EXPECT_PIXELS(o4, D, C, C, D);
    // A quarter turn swaps the sides, so the destination of a 2x1 image must be 1x2.
    Pix pair(2, 1, {A, B}), turned(1, 2);
    effect_rotate(turned.view(), pair.view(), 90);
    EXPECT_PIXELS(turned, A, B);
    effect_rotate(turned.view(), pair.view(), 270);
    EXPECT_PIXELS(turned, B, A);
    Pix odd(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    effect_rotate(odd.view(), odd.view(), 180);
    EXPECT_PIXELS(odd, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    // 45 is not a quarter turn, so the pixels stay as the half turn above left them.
    effect_rotate(odd.view(), odd.view(), 45);
    EXPECT_PIXELS(odd, 9, 8, 7, 6, 5, 4, 3, 2, 1);
}

TEST(EffectGeometry, TileAndFit) {
    Pix three(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), ten(10, 10);
    effect_tile(ten.view(), three.view(), 0, 0);
    EXPECT_EQ(ten.at(9, 9), 1u);  // the last tile is cut to one column and row
    // Column 5 % 3 = 2 and row 4 % 3 = 1 pick index 1 * 3 + 2 = 5, which holds 6.
    EXPECT_EQ(ten.at(5, 4), 6u);
    Pix shifted(2, 1);
    // The origin is added to the position and wrapped upward: column 0 - 1 becomes 2 and row 0 - 4
    // becomes 2, giving 9. The next column wraps to 0, giving 7.
    effect_tile(shifted.view(), three.view(), -1, -4);  // a negative origin still covers everything
    EXPECT_PIXELS(shifted, 9, 7);
    Pix two(2, 1, {A, B}), wide(3, 1), one(1, 1);
    // Pixels are picked, not blended. The middle column takes B, so its position is not simply 1 *
    // 2 / 3 cut to 0.
    effect_fit(wide.view(), two.view());
    EXPECT_PIXELS(wide, A, B, B);
    effect_fit(one.view(), two.view());
    EXPECT_PIXELS(one, A);
}

TEST(EffectGeometry, ExtendRepeatsTheRowAndColumnAtThePoint) {
    Pix src(3, 2, {1, 2, 3, 4, 5, 6}), out(5, 3);
    // Two columns and one row are added at 1,0, hence 3 + 2 by 2 + 1. Column 1 then appears three
    // times and row 0 twice.
    effect_extend(out.view(), src.view(), 1, 0, 2, 1);
    EXPECT_PIXELS(out, 1, 2, 2, 2, 3, 1, 2, 2, 2, 3, 4, 5, 5, 5, 6);
}

TEST(EffectGeometry, ShadowOfATransparentImageOnlyAddsTheMargin) {
    // The destination is four pixels larger each way than the source, which shadow_margin needs
    // before the shadow can be made in place.
    Pix clear(2, 2, {T, T, T, T}), big(6, 6);
    shadow_margin(big.view(), clear.view());
    for (const uint32_t p : big.px) EXPECT_EQ(p, T);
    effect_shadow(big.view(), big.view(), false);
    for (const uint32_t p : big.px) EXPECT_EQ(p, T);
    // Under an opaque pixel the margin darkens to k = 128.
    Pix solid(1, 1, {0x00FFFFFF}), s5(5, 5);
    shadow_margin(s5.view(), solid.view());
    effect_shadow(s5.view(), s5.view(), false);
    EXPECT_EQ(s5.at(4, 4), 0x80000000u);  // black, T = 128 * 255 / 255
    EXPECT_EQ(s5.at(0, 0), 0x00FFFFFFu);
}

TEST(EffectGeometry, GridCrossOvalRound) {
    Pix g(25, 25);
    effect_grid(g.view(), 10, 10, 0, 0, 0xFF0000, 1, 1);
    // Row 12 and column 3 lie on no grid line themselves, so each scan meets only the lines that
    // cross it.
    for (int32_t x = 0; x < 25; x++) EXPECT_EQ(g.at(x, 12) == 0xFF0000u, x % 10 == 0) << x;
    for (int32_t y = 0; y < 25; y++) EXPECT_EQ(g.at(3, y) == 0xFF0000u, y % 10 == 0) << y;
    EXPECT_EQ(cross_thickness(10), 1);
    EXPECT_EQ(cross_thickness(200), 4);
    EXPECT_EQ(cross_thickness(501), 6);
    Pix x(3, 3);
    // The crossing point lies outside the image, so only the diagonal running down to the right
    // enters it and the rest must be clipped.
    effect_cross(x.view(), -1, -1, 3, 3, 1, 0x0000FF);
    EXPECT_PIXELS(x, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF);
    Pix o(5, 5);
    effect_oval(o.view(), 0xFFFFFF);
    EXPECT_EQ(o.at(2, 2), 0u);  // the inside keeps the image
    EXPECT_EQ(o.at(0, 2), 0x00FFFFFFu);
    EXPECT_EQ(o.at(0, 0), 0x00FFFFFFu);
    Pix r(6, 4);
    effect_round(r.view(), 0, 0, 0xFF, 0x00FF00, 1, 0);
    for (const uint32_t p : r.px) EXPECT_EQ(p, 0u);  // neither or both directions: nothing
    effect_round(r.view(), 1, 1, 0xFF, 0x00FF00, 1, 0);
    for (const uint32_t p : r.px) EXPECT_EQ(p, 0u);
    // With one direction set, the top left corner falls outside the arc while the ring continues
    // to the right edge.
    effect_round(r.view(), -1, 0, 0x0000FF, 0x00FF00, 1, 0);
    EXPECT_EQ(r.at(0, 0), T);         // outside the arc: transparent
    EXPECT_EQ(r.at(5, 0), 0x0000FFu);  // the ring runs along the top
    EXPECT_EQ(r.at(3, 2), 0x00FF00u);  // the fill
}
