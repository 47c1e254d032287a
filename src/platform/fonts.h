// Glyphs of one font at one pixel size, rendered by FreeType in 1-bit mono:
// the 256 Latin-1 characters at once, any other character the first time
// it is asked for. Per character c: A its left bearing,
// B its bitmap width, C = advance - A - B. A character that the font lacks
// takes its glyph from the first font of fontconfig's fallback list that
// has it, looked up when the character is first asked for, or else the
// font's missing-glyph box; a control character has A = B = C = 0 and draws
// nothing. Ink bits are rows of `pitch` bytes, most significant bit first,
// a set bit is ink; row 0 of a glyph sits `top` rows below the line's top.
// The strip is high enough for every Latin-1 glyph of the font.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct GlyphCell {
    int32_t a, b, c;
    int32_t top;
    uint32_t rows, pitch;
    uint32_t offset;  // of its first row in `bits`
};

// What the font was asked for: its fallbacks are found for the same.
struct FontRequest {
    std::string family;
    bool bold = false, italic = false, mono = false;
};

struct GlyphStrip {
    int32_t height, ascent, descent;
    GlyphCell glyphs[256];
    std::bitset<256> lacking;  // Latin-1 glyphs still to take from a fallback
    std::vector<uint8_t> bits;
    std::unordered_map<uint32_t, GlyphCell> more;  // characters past U+00FF
    FontRequest request;
    std::string file;  // where they come from; empty when the font did not load
    int32_t pixel_size = 0;
};

inline bool glyph_ink(const GlyphStrip& s, const GlyphCell& g, uint32_t row, uint32_t col) {
    return s.bits[g.offset + row * g.pitch + col / 8] & (0x80 >> (col % 8));
}

// The strip of the font that fontconfig finds for the request; false when
// none loads.
bool render_glyph_strip(const FontRequest& request, int32_t pixel_size, GlyphStrip& out);
// The glyph of a Unicode character.
const GlyphCell& strip_glyph(GlyphStrip& s, uint32_t code);
