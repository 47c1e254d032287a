// Glyphs of one font at one pixel size, rendered by FreeType in 1-bit mono:
// the 256 Latin-1 characters at once, any other character the first time
// it is asked for. Per character c: A its left bearing,
// B its bitmap width, C = advance - A - B; a character without a glyph has
// A = B = C = 0 and draws nothing. Ink bits are rows of `pitch` bytes, most
// significant bit first, a set bit is ink; row 0 of a glyph sits `top` rows
// below the line's top.
#pragma once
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

struct GlyphStrip {
    int32_t height, ascent, descent;
    GlyphCell glyphs[256];
    std::vector<uint8_t> bits;
    std::unordered_map<uint32_t, GlyphCell> more;  // characters past U+00FF
    std::string file;  // where they come from; empty when the font did not load
    int32_t pixel_size = 0;
};

inline bool glyph_ink(const GlyphStrip& s, const GlyphCell& g, uint32_t row, uint32_t col) {
    return s.bits[g.offset + row * g.pitch + col / 8] & (0x80 >> (col % 8));
}

// False when the file does not load as a font.
bool render_glyph_strip(const std::string& file, int32_t pixel_size, GlyphStrip& out);
// The glyph of a Unicode character; one without ink when the font lacks it.
const GlyphCell& strip_glyph(GlyphStrip& s, uint32_t code);
