// The blend rules of the image! pixel format, row by row against values
// worked out by hand from the truncating integer formulas.
#include <gtest/gtest.h>

#include "graphics/draw/image_spans.h"
#include "graphics/draw/pixel_format.h"

namespace {

using draw::make_pixel;

// Checks the integer blend rules against exact pixel values. A stored pixel is 0xTTRRGGBB, where T
// is transparency and 0 means opaque, while the colours passed in carry alpha, so T and alpha run
// in opposite directions. The plain format takes straight colours and the premultiplied one takes
// channels already multiplied by alpha. Both tables of rows follow the same steps: a one-pixel
// buffer is wrapped, blended once and read back.
struct BlendRow {
    const char* name;
    uint32_t before;
    agg::rgba8 colour;
    unsigned cover;
    uint32_t after;
};

// Cover scales alpha as alpha x (cover + 1) / 256, cut down, and each channel then moves that many
// 256ths towards the colour. Alpha 255 at cover 128 gives 128, and white's green goes from 255 to
// 127. Alpha 254 at full cover stays 254, so black only reaches 253.
TEST(DrawPixelFormat, PlainBlendPixel) {
    const BlendRow rows[] = {
        {"opaque full cover into transparent copies", 0xFF000000, {10, 20, 30, 255}, 255, 0x000A141E},
        {"alpha 128 into transparent black", 0xFF000000, {255, 0, 0, 128}, 255, 0x7F7F0000},
        {"opaque at cover 128 over white", 0x00FFFFFF, {255, 0, 0, 255}, 128, 0x00FF7F7F},
        {"alpha 0 leaves the pixel", 0x12345678, {255, 255, 255, 0}, 255, 0x12345678},
        {"alpha 0 at partial cover leaves it", 0x12345678, {255, 255, 255, 0}, 100, 0x12345678},
        {"cover 255 and alpha 254 blends", 0x00000000, {255, 255, 255, 254}, 255, 0x00FDFDFD},
    };
    for (const BlendRow& r : rows) {
        uint32_t px = r.before;
        draw::PlainPixelFormat f(draw::PixelTarget{&px, 1, 1});
        f.blend_pixel(0, 0, r.colour, static_cast<agg::cover_type>(r.cover));
        EXPECT_EQ(px, r.after) << r.name;
    }
}

TEST(DrawPixelFormat, SolidSpanCoversEachPixel) {
    uint32_t px[3] = {0, 0, 0};
    draw::PlainPixelFormat f(draw::PixelTarget{px, 3, 1});
    // One cover for each pixel. Full cover keeps alpha 200 and gives blue 199, cover 0 leaves the
    // pixel, and cover 100 lowers alpha to 78 and gives blue 77.
    const agg::cover_type covers[3] = {255, 0, 100};
    f.blend_solid_hspan(0, 0, 3, agg::rgba8(0, 0, 255, 200), covers);
    EXPECT_EQ(px[0], 0x000000C7u);
    EXPECT_EQ(px[1], 0x00000000u);
    EXPECT_EQ(px[2], 0x0000004Du);
}

TEST(DrawPixelFormat, HlineCopiesWhenStrengthIsFull) {
    uint32_t px[2] = {0xFF000000, 0x00FFFFFF};
    draw::PlainPixelFormat f(draw::PixelTarget{px, 2, 1});
    f.blend_hline(0, 0, 2, agg::rgba8(1, 2, 3, 255), 255);
    EXPECT_EQ(px[0], 0x00010203u);
    EXPECT_EQ(px[1], 0x00010203u);
}

TEST(DrawPixelFormat, ColourSpanWithCommonFullCover) {
    uint32_t px[3] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    draw::PlainPixelFormat f(draw::PixelTarget{px, 3, 1});
    const agg::rgba8 colours[3] = {{9, 9, 9, 0}, {1, 2, 3, 255}, {0, 255, 0, 100}};
    // With no cover array the last argument applies to the whole span. The third colour has alpha
    // 100, so white's red and blue drop from 255 to 155 while green stays full.
    f.blend_color_hspan(0, 0, 3, colours, nullptr, 255);
    EXPECT_EQ(px[0], 0x00FFFFFFu);
    EXPECT_EQ(px[1], 0x00010203u);
    EXPECT_EQ(px[2], 0x009BFF9Bu);
}

TEST(DrawPixelFormat, BlendFromReadsTransparencyAsInverseAlpha) {
    const uint32_t src[3] = {0x00112233, 0xFF445566, 0x80FF0000};
    uint32_t dst[3] = {0, 0, 0};
    draw::PlainPixelFormat f(draw::PixelTarget{dst, 3, 1});
    draw::PixelSource s{src, 3, 1};
    f.blend_from(s, 0, 0, 0, 0, 3, 255);
    EXPECT_EQ(dst[0], 0x00112233u) << "T 0 copies";
    EXPECT_EQ(dst[1], 0x00000000u) << "T 255 contributes nothing";
    // The source's T of 128 is alpha 127, and 255 x 127 / 256 is cut to 126, or 0x7E.
    EXPECT_EQ(dst[2], 0x007E0000u) << "T 128 blends with alpha 127";
}

TEST(DrawPixelFormat, BlendFromWithinOneRowRunsBackward) {
    uint32_t row[4] = {1, 2, 3, 4};
    draw::PlainPixelFormat f(draw::PixelTarget{row, 4, 1});
    draw::PixelSource s{row, 4, 1};
    // Source and destination overlap by two pixels. Going forward would overwrite each source
    // pixel before it was read and give 1, 1, 1 instead of 1, 2, 3.
    f.blend_from(s, 1, 0, 0, 0, 3, 255);
    EXPECT_EQ(row[1], 1u);
    EXPECT_EQ(row[2], 2u);
    EXPECT_EQ(row[3], 3u);
}

// The colour is added as it is, and only the old pixel is scaled by 255 - alpha. Over white at
// full cover that is 100 + 255 x 127 / 256 = 226. At cover 128 the colour shrinks to 50 and alpha
// to 64, giving 50 + 190 = 240.
TEST(DrawPixelFormat, PremultipliedBlend) {
    const BlendRow rows[] = {
        {"full cover over white", 0x00FFFFFF, {100, 100, 100, 128}, 255, 0x00E2E2E2},
        {"full cover over transparent", 0xFF000000, {100, 100, 100, 128}, 255, 0x7E646464},
        {"partial cover over white", 0x00FFFFFF, {100, 100, 100, 128}, 128, 0x00F0F0F0},
        {"opaque full cover copies", 0xFFFFFFFF, {1, 2, 3, 255}, 255, 0x00010203},
        {"alpha 0 leaves", 0x00ABCDEF, {0, 0, 0, 0}, 255, 0x00ABCDEF},
    };
    for (const BlendRow& r : rows) {
        uint32_t px = r.before;
        draw::PremultipliedPixelFormat f(draw::PixelTarget{&px, 1, 1});
        f.blend_pixel(0, 0, r.colour, static_cast<agg::cover_type>(r.cover));
        EXPECT_EQ(px, r.after) << r.name;
    }
}

// A translucent image pixel through the bilinear span and the premultiplied
// blend: premultiplied first, so it cannot wrap past 255.
TEST(DrawPixelFormat, TranslucentImageThroughPremultipliedBlend) {
    const uint32_t image[1] = {0x80FF0000};  // red, T 128
    draw::ImageSource src{image, 1, 1};
    agg::trans_affine identity;
    draw::ClampedTransform<agg::trans_affine> t{&identity};
    // With an identity transform and a one-pixel image, every neighbour reflects back to the same
    // pixel, so the filter changes nothing and only the premultiplying shows.
    draw::AffineInterpolator ip(t);
    draw::SpanImageBilinear<draw::AffineInterpolator, agg::wrap_mode_reflect, true> gen(src, ip);
    agg::rgba8 span[1];
    gen.generate(span, 0, 0, 1);
    EXPECT_EQ(span[0].r, 127);
    EXPECT_EQ(span[0].a, 127);
    uint32_t px = 0x00FFFFFF;
    draw::PremultipliedPixelFormat f(draw::PixelTarget{&px, 1, 1});
    f.blend_color_hspan(0, 0, 1, span, nullptr, 255);
    // Red is 127 + 127 = 254. Unmultiplied red would make the sum 255 + 127, too large for a byte.
    EXPECT_EQ(px, 0x00FE7F7Fu);
}

TEST(DrawPixelFormat, KeyColourIgnoresTransparency) {
    const uint32_t in[3] = {0x40FFFFFF, 0x00FFFFFE, 0x00FFFFFF};
    uint32_t out[3];
    // Only the low 24 bits are compared, so 0x40FFFFFF matches as well. A match becomes fully
    // transparent black, and other pixels are copied unchanged.
    draw::copy_with_key(out, in, 3, 0xFFFFFF);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[1], 0x00FFFFFEu);
    EXPECT_EQ(out[2], 0xFF000000u);
}

TEST(DrawPixelFormat, ReadingAPixelAnswersTheStoredTransparency) {
    uint32_t px = make_pixel(1, 2, 3, 40);
    draw::PlainPixelFormat f(draw::PixelTarget{&px, 1, 1});
    agg::rgba8 c = f.pixel(0, 0);
    EXPECT_EQ(c.r, 1);
    // The a read back is the stored transparency, 40, not the alpha of 215, so this colour cannot
    // be passed to a blend as it is.
    EXPECT_EQ(c.a, 40);
}

}  // namespace
