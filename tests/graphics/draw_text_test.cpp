// Text through the font engine (Liberation fonts installed): glyph images in
// the pen colour, line feeds, underlines, bytes of the upper half, and
// vectorial outlines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "draw_support.h"
#include "graphics/draw/context.h"
#include "support/locale_guard.h"

namespace {

using namespace draw_test;
using draw::DrawContext;
using draw::DrawTarget;
using draw::Rgba;

// Draws short strings on a black canvas and judges them by their inked pixels, not by stored
// pictures. text_canvas issues the drawing calls itself while draw_on takes dialect text; either
// way the pixels land in a Canvas, which is measured through ink_of, compared by crc or scanned
// directly. Limits are loose where they depend on glyph shapes and exact where only the layout
// counts. An Ink without pixels keeps its inverted start box, so its count matters before its
// edges mean anything.
struct Ink {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1, count = 0;
};

// The top byte is masked off, so a pixel that differs from zero only there is not ink.
Ink ink_of(const Canvas& c) {
    Ink k;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) & 0xFFFFFF) {
                k.x1 = std::min(k.x1, x);
                k.y1 = std::min(k.y1, y);
                k.x2 = std::max(k.x2, x);
                k.y2 = std::max(k.y2, y);
                ++k.count;
            }
    return k;
}

// Text drawn through the context, with a font style the dialect would give.
Canvas text_canvas(const std::string& text, int mode, bool underline = false, double size = 12) {
    Canvas c(120, 60);
    DrawContext dc(DrawTarget{c.w, c.h, 0xFFFFFF, 0xFFFFFF}, c.target());
    dc_font(dc, "arial", size, false, false, underline);
    // Both pens get the same red, so the expected colour is the same for modes that ink glyphs and
    // for the one that fills outlines.
    dc_pen(dc, Rgba{255, 0, 0, 255}, nullptr, 0, 0);
    dc_fill_pen(dc, Rgba{255, 0, 0, 255}, nullptr, 0, 0);
    dc_text(dc, 10, 10, mode, text, nullptr, 0, false, 0);
    draw_render(dc);
    return c;
}

TEST(DrawText, GlyphsInkThePenColourInsideTheirBox) {
    Canvas c = text_canvas("Hello", draw::TEXT_ANTI_ALIASED);
    Ink k = ink_of(c);
    ASSERT_GT(k.count, 20);
    EXPECT_GE(k.x1, 10);
    // Five letters, each allowed at most one font size of width: 10 + 5 * 12 = 70.
    EXPECT_LE(k.x2, 10 + 5 * 12);
    EXPECT_GE(k.y1, 10);
    EXPECT_LE(k.y2, 10 + 12 + 4);
    bool full = false;
    for (uint32_t p : c.px) {
        // Partial cover over black may dim the red but must not bring in green or blue.
        EXPECT_EQ(p & 0x00FFFF, 0u) << "only red ink";
        full = full || p == 0x00FF0000;
    }
    EXPECT_TRUE(full) << "some pixels fully inked";
}

TEST(DrawText, AliasedGlyphsHaveNoPartialCover) {
    Canvas c = text_canvas("Hello", draw::TEXT_ALIASED);
    ASSERT_GT(ink_of(c).count, 20);
    for (uint32_t p : c.px) EXPECT_TRUE(p == 0 || p == 0x00FF0000) << std::hex << p;
}

TEST(DrawText, ASpaceAdvancesWithoutInk) {
    Ink word = ink_of(text_canvas("A B", draw::TEXT_ANTI_ALIASED));
    Ink joined = ink_of(text_canvas("AB", draw::TEXT_ANTI_ALIASED));
    // Both strings start at x 10 and end in the same B, so only the space can push the right edge
    // further out.
    EXPECT_GT(word.x2, joined.x2);
    EXPECT_EQ(ink_of(text_canvas(" ", draw::TEXT_ALIASED)).count, 0);
}

TEST(DrawText, LineFeedMovesOneSizeDown) {
    Ink one = ink_of(text_canvas("H", draw::TEXT_ANTI_ALIASED));
    Ink two = ink_of(text_canvas("H\nH", draw::TEXT_ANTI_ALIASED));
    EXPECT_EQ(two.y1, one.y1);
    // The second H sits 12 pixels lower, so only the bottom of the box moves. Equal left and right
    // edges show that the line feed also returns to the starting column.
    EXPECT_EQ(two.y2, one.y2 + 12);
    EXPECT_EQ(two.x1, one.x1);
    EXPECT_EQ(two.x2, one.x2);
}

TEST(DrawText, UnderlineIsTwoRowsBelowEachBaseline) {
    Canvas c = text_canvas("HH\nH", draw::TEXT_ANTI_ALIASED, true);
    // The same text without the underline: whatever differs between the two canvases is the bars
    // alone.
    Canvas plain = text_canvas("HH\nH", draw::TEXT_ANTI_ALIASED, false);
    // The second pair of rows is the first plus the font size: 23 + 12 = 35 and 24 + 12 = 36.
    for (int row : {23, 24, 35, 36}) EXPECT_EQ(c.at(11, row), 0x00FF0000u) << "row " << row;
    int bar_rows = 0;
    for (int y = 0; y < c.h; ++y) {
        bool differs = false;
        for (int x = 0; x < c.w; ++x) differs = differs || c.at(x, y) != plain.at(x, y);
        bar_rows += differs;
        if (differs) {
            EXPECT_TRUE(y == 23 || y == 24 || y == 35 || y == 36) << "row " << y;
        }
    }
    EXPECT_EQ(bar_rows, 4);
    Ink first_bar{}, second_bar{};
    // Going left to right leaves the last fully red column in x2. HH is wider than H, so row 23
    // has to reach further than row 35.
    for (int x = 0; x < c.w; ++x) {
        if (c.at(x, 23) == 0x00FF0000) first_bar.x2 = x;
        if (c.at(x, 35) == 0x00FF0000) second_bar.x2 = x;
    }
    EXPECT_GT(first_bar.x2, second_bar.x2) << "each line's bar ends with its own text";
}

TEST(DrawText, UpperHalfBytesAreInkedThroughWindows1252) {
    // None of these three bytes is a valid UTF-8 sequence alone, so each is taken as a single byte
    // even under a UTF-8 locale.
    EXPECT_GT(ink_of(text_canvas("\xE9", draw::TEXT_ANTI_ALIASED)).count, 5) << "e acute";
    EXPECT_GT(ink_of(text_canvas("\x80", draw::TEXT_ANTI_ALIASED)).count, 5) << "euro sign";
    EXPECT_EQ(ink_of(text_canvas("\x81", draw::TEXT_ANTI_ALIASED)).count, 0) << "a byte the code page leaves out";
}

using test_support::Locale;

TEST(DrawText, Utf8SequencesAreOneCharacterEach) {
    struct Case {
        const char* name;
        const char* utf8;    // drawn under a UTF-8 locale
        const char* latin1;  // the same picture under another locale
    };
    // Worked values: C3 A9 decodes to E9, the Latin-1 e acute; E2 82 AC decodes to 20AC, the euro
    // sign, which Windows-1252 keeps at 80. C0 AF would decode to 2F, a slash that fits in one
    // byte, so the longer form is not accepted.
    const Case cases[] = {
        {"e acute", "\xC3\xA9", "\xE9"},
        {"euro sign beyond Latin-1", "\xE2\x82\xAC", "\x80"},
        {"a byte outside a sequence keeps its Latin-1 glyph", "a\xE9z", "a\xE9z"},
        {"a cut sequence is its bytes", "\xC3" "A", "\xC3" "A"},
        {"an overlong form is its bytes", "\xC0\xAF", "\xC0\xAF"},
        {"sequences among ASCII", "caf\xC3\xA9 cr\xC3\xA8me", "caf\xE9 cr\xE8me"},
    };
    for (const Case& c : cases) {
        for (const int mode : {draw::TEXT_ANTI_ALIASED, draw::TEXT_VECTORIAL}) {
            uint32_t utf8, latin1;
            {
                // The braces end this guard before the next locale is set, so each picture is
                // drawn wholly under its own.
                Locale l("C.UTF-8");
                utf8 = text_canvas(c.utf8, mode).crc();
            }
            {
                Locale l("C");
                latin1 = text_canvas(c.latin1, mode).crc();
            }
            EXPECT_EQ(utf8, latin1) << c.name << ", mode " << mode;
        }
    }
    // A character the font has beyond Latin-1 and the code page: Greek omega,
    // two characters under another locale.
    uint32_t one, two;
    {
        Locale l("en_US.UTF-8");
        // Without this check a missing omega would go unnoticed, as an empty picture also differs
        // from the two-character one below.
        EXPECT_GT(ink_of(text_canvas("\xCE\xA9", draw::TEXT_ANTI_ALIASED)).count, 5);
        one = text_canvas("\xCE\xA9", draw::TEXT_ANTI_ALIASED).crc();
    }
    {
        Locale l("POSIX");
        two = text_canvas("\xCE\xA9", draw::TEXT_ANTI_ALIASED).crc();
    }
    EXPECT_NE(one, two);
}

TEST(DrawText, ASkippedCharacterAddsNoAdvance) {
    // Unlike a space, the skipped byte leaves no gap. The literal is split because B is a hex
    // digit and would be read as part of the escape.
    EXPECT_EQ(text_canvas("A\x81" "B", draw::TEXT_ANTI_ALIASED).crc(), text_canvas("AB", draw::TEXT_ANTI_ALIASED).crc());
}

TEST(DrawText, VectorialTextIsFilledOutlines) {
    Canvas c = text_canvas("Hi", draw::TEXT_VECTORIAL);
    Ink k = ink_of(c);
    EXPECT_GT(k.count, 20);
    EXPECT_GE(k.y1, 10);
    EXPECT_LE(k.y2, 10 + 12 + 4);
}

TEST(DrawText, TextIgnoresTheTransformation) {
    Canvas plain(80, 40), scaled(80, 40);
    draw_on(plain, "pen 255.0.0 text \"Ab\" 5x5");
    draw_on(scaled, "pen 255.0.0 scale 3 3 rotate 20 text \"Ab\" 5x5");
    // Two empty canvases would have equal checksums too, so there must be ink first.
    EXPECT_GT(ink_of(plain).count, 10);
    EXPECT_EQ(plain.crc(), scaled.crc());
}

// A record without vertices (text, an empty shape) has an empty outline: the
// next shape is stroked once, in its own pen, not first in the other's.
TEST(DrawText, ARecordWithoutVerticesStrokesNothing) {
    Canvas alone(60, 40);
    draw_on(alone, "pen 0.0.255 line 2x3 50x30");
    // Each prefix sets a red pen, so a stray stroke would change the picture. The clip spans the
    // whole 60x40 canvas and therefore cannot cut the line.
    for (const char* before : {"pen 255.0.0 text \" \" 0x0", "pen 255.0.0 shape []", "pen 255.0.0 clip 0x0 60x40"}) {
        Canvas after(60, 40);
        draw_on(after, std::string(before) + " pen 0.0.255 line 2x3 50x30");
        EXPECT_EQ(after.crc(), alone.crc()) << before;
    }
}

TEST(DrawText, AlongAPathFollowsTheCurve) {
    Canvas flat(120, 120), curved(120, 120);
    draw_on(flat, "fill-pen 255.0.0 pen off text \"along\" 10x60 vectorial");
    draw_on(curved, "fill-pen 255.0.0 pen off text \"along\" 10x100 60x20 110x100 vectorial");
    EXPECT_GT(ink_of(curved).count, 20);
    EXPECT_NE(flat.crc(), curved.crc());
    // The path starts at the same 10x60 as the flat text, so ignoring its second point must give
    // the identical picture.
    Canvas two_points(120, 120);
    draw_on(two_points, "fill-pen 255.0.0 pen off text \"along\" 10x60 110x60 vectorial");
    EXPECT_EQ(two_points.crc(), flat.crc()) << "a two-point path is ignored";
}

}  // namespace
