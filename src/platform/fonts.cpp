#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/lazy_library.h"

namespace {

FT_Library library() {
    static FT_Library lib = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!lazy_library_open(freetype_library) || FT_Init_FreeType(&lib)) lib = nullptr;
    }
    return lib;
}

}  // namespace

namespace {

FT_Face open_face(const std::string& file, int32_t pixel_size) {
    FT_Library lib = library();
    FT_Face face = nullptr;
    if (!lib || file.empty() || FT_New_Face(lib, file.c_str(), 0, &face)) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size))) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return face;
}

// Renders one character's glyph, its ink rows appended to the strip's bits.
GlyphCell render_cell(FT_Face face, uint32_t code, GlyphStrip& out) {
    GlyphCell g{0, 0, 0, 0, 0, 0, 0};
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return g;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const auto advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    g.a = slot->bitmap_left;
    g.b = static_cast<int32_t>(bm.width);
    g.c = advance - g.a - g.b;
    g.top = out.ascent - slot->bitmap_top;
    g.rows = bm.rows;
    g.pitch = static_cast<uint32_t>((bm.width + 7) / 8);
    g.offset = static_cast<uint32_t>(out.bits.size());
    for (uint32_t row = 0; row < bm.rows; row++) {
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            out.bits.insert(out.bits.end(), src, src + g.pitch);
        } else {
            for (uint32_t byte = 0; byte < g.pitch; byte++) {
                uint8_t packed = 0;
                for (uint32_t bit = 0; bit < 8 && byte * 8 + bit < bm.width; bit++)
                    if (src[byte * 8 + bit] >= 128) packed |= static_cast<uint8_t>(0x80 >> bit);
                out.bits.push_back(packed);
            }
        }
    }
    return g;
}

}  // namespace

bool render_glyph_strip(const std::string& file, int32_t pixel_size, GlyphStrip& out) {
    FT_Face face = open_face(file, pixel_size);
    if (!face) return false;
    out.ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    out.descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
    out.height = out.ascent + out.descent;
    out.bits.clear();
    out.more.clear();
    out.file = file;
    out.pixel_size = pixel_size;
    // Latin-1 bytes are the first 256 code points.
    for (uint32_t c = 0; c < 256; c++) out.glyphs[c] = render_cell(face, c, out);
    FT_Done_Face(face);
    return true;
}

const GlyphCell& strip_glyph(GlyphStrip& s, uint32_t code) {
    if (code < 256) return s.glyphs[code];
    const auto found = s.more.find(code);
    if (found != s.more.end()) return found->second;
    GlyphCell g{0, 0, 0, 0, 0, 0, 0};
    if (FT_Face face = open_face(s.file, s.pixel_size)) {
        g = render_cell(face, code, s);
        FT_Done_Face(face);
    }
    return s.more.emplace(code, g).first->second;
}
