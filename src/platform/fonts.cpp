/*
 * Draws glyphs into a GlyphStrip in two stages. render_glyph_strip resolves the font file, renders
 * the Latin-1 glyphs it has and fixes the line's height; strip_glyph later adds the others one by
 * one, going to fallback fonts where needed, so it needs a strip that was rendered before. Both
 * get their faces from open_face, a small cache shared by all strips. Every cell's ink is appended
 * to the strip's one bit vector and found by offset, so cells stay valid as the vector grows.
 */
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

#include "platform/font_resolver.h"
#include "platform/lazy_library.h"

namespace {

// A failure is remembered as well: later calls return null without trying to open FreeType again.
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

// Faces stay open between glyphs: text of many characters past Latin-1 asks
// for each of them from its font and often from a fallback too. The faces
// used last are kept, each at the size it was last set to.
struct OpenFace {
    std::string file;
    int32_t pixel_size;
    FT_Face face;
};
constexpr size_t OPEN_FACES = 8;

// Entries are matched by file alone, so strips of one font at different sizes share a face that is
// resized in turn. A returned face is therefore good only until the next call, which may resize it
// or close it.
FT_Face open_face(const std::string& file, int32_t pixel_size) {
    static std::vector<OpenFace>& open = *new std::vector<OpenFace>;  // most recently used last
    FT_Library lib = library();
    if (!lib || file.empty()) return nullptr;
    auto it = std::find_if(open.begin(), open.end(), [&](const OpenFace& f) { return f.file == file; });
    if (it == open.end()) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, file.c_str(), 0, &face)) return nullptr;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        if (open.size() >= OPEN_FACES) {
            FT_Done_Face(open.front().face);
            open.erase(open.begin());
        }
        // Size 0 stands for "not set yet", so the comparison below sets the real size of a new
        // face.
        open.push_back(OpenFace{file, 0, face});
        it = open.end() - 1;
    } else {
        // Moves the hit to the end and keeps the order of the rest: with A, B, C open, a hit on A
        // gives B, C, A, and B is the next to be closed.
        std::rotate(it, it + 1, open.end());
        it = open.end() - 1;
    }
    if (it->pixel_size != pixel_size) {
        if (FT_Set_Pixel_Sizes(it->face, 0, static_cast<FT_UInt>(pixel_size))) return nullptr;
        it->pixel_size = pixel_size;
    }
    return it->face;
}

// Renders one glyph of the face, its ink rows appended to the strip's bits.
GlyphCell render_cell(FT_Face face, FT_UInt index, GlyphStrip& out) {
    GlyphCell g{0, 0, 0, 0, 0, 0, 0};
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return g;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // FreeType's advance is in 1/64 pixel; adding 32 rounds to the nearest pixel, so 480 (7.5
    // pixels) becomes 8.
    const auto advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    g.a = slot->bitmap_left;
    g.b = static_cast<int32_t>(bm.width);
    g.c = advance - g.a - g.b;
    // Negative when the glyph rises above the ascent: ascent 12 and bitmap_top 14 give -2.
    g.top = out.ascent - slot->bitmap_top;
    g.rows = bm.rows;
    // Rows are stored without FreeType's padding: 9 pixels take 2 bytes, whatever bm.pitch is. The
    // source is still stepped by bm.pitch.
    g.pitch = static_cast<uint32_t>((bm.width + 7) / 8);
    g.offset = static_cast<uint32_t>(out.bits.size());
    for (uint32_t row = 0; row < bm.rows; row++) {
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            out.bits.insert(out.bits.end(), src, src + g.pitch);
        } else {
            // One source byte per pixel here; values from 128 up become ink. The bound on the
            // width keeps the unused low bits of the last byte clear.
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

// A hollow box as high as the capitals, for a font whose own missing glyph
// is blank or a mere dot.
GlyphCell box_cell(GlyphStrip& s) {
    const GlyphCell& n = s.glyphs['N'];
    // The height comes from the strip's 'N' when that has at least 3 rows, else from two thirds of
    // the pixel size. An 'N' of 10 rows gives a box 6 wide with an advance of 8; without one,
    // pixel size 12 gives 8 rows and a width of 4.
    const auto rows = static_cast<uint32_t>(n.rows >= 3 ? n.rows : std::max(3, s.pixel_size * 2 / 3));
    const auto width = std::max<uint32_t>(3, rows * 3 / 5);
    GlyphCell g{1, static_cast<int32_t>(width), 1, n.rows >= 3 ? n.top : s.ascent - static_cast<int32_t>(rows), rows,
                (width + 7) / 8, static_cast<uint32_t>(s.bits.size())};
    for (uint32_t row = 0; row < rows; row++)
        for (uint32_t byte = 0; byte < g.pitch; byte++) {
            uint8_t packed = 0;
            for (uint32_t bit = 0; bit < 8; bit++) {
                const uint32_t col = byte * 8 + bit;
                if (col < width && (row == 0 || row + 1 == rows || col == 0 || col + 1 == width))
                    packed |= static_cast<uint8_t>(0x80 >> bit);
            }
            s.bits.push_back(packed);
        }
    return g;
}

// The glyph of a character the strip's own font lacks.
GlyphCell substitute_cell(GlyphStrip& s, uint32_t code) {
    // Tries a fallback font, then glyph 0 of the strip's own font, then the drawn box. Controls
    // return the empty cell before any lookup.
    GlyphCell g{0, 0, 0, 0, 0, 0, 0};
    if (!has_glyph_to_show(code) || s.file.empty()) return g;
    const FontRequest& r = s.request;
    const std::string file = fallback_font_file(r.family, r.bold, r.italic, r.mono, code, s.file);
    if (FT_Face face = file.empty() ? nullptr : open_face(file, s.pixel_size)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index) return render_cell(face, index, s);
    }
    if (FT_Face face = open_face(s.file, s.pixel_size)) g = render_cell(face, 0, s);
    // Also covers a face that did not open or a glyph that did not load: g then has no rows and
    // the box is used.
    return g.rows >= 3 && g.b >= 2 ? g : box_cell(s);
}

}  // namespace

bool render_glyph_strip(const FontRequest& request, int32_t pixel_size, GlyphStrip& out) {
    out.request = request;
    const std::string file = resolve_font_file(request.family, request.bold, request.italic, request.mono);
    FT_Face face = open_face(file, pixel_size);
    if (!face) return false;
    // Both are rounded up to whole pixels, the descender after its sign is turned: 720/64 gives 12
    // and -224/64 gives 4. The ascent must be set before the loop, as render_cell places each
    // glyph by it.
    out.ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    out.descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
    out.height = out.ascent + out.descent;
    out.bits.clear();
    out.more.clear();
    out.lacking.reset();
    out.file = file;
    out.pixel_size = pixel_size;
    // Latin-1 bytes are the first 256 code points.
    for (uint32_t c = 0; c < 256; c++) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        out.glyphs[c] = index ? render_cell(face, index, out) : GlyphCell{0, 0, 0, 0, 0, 0, 0};
        // Only marked here; strip_glyph does the fallback search when the character is first
        // wanted.
        out.lacking[c] = !index && has_glyph_to_show(c);
    }
    // The accents of capitals may rise above the font's ascender (and marks
    // fall below its descender): the strip grows to hold every Latin-1 glyph.
    int32_t above = 0, below = 0;
    for (const GlyphCell& g : out.glyphs) {
        if (!g.rows) continue;
        above = std::max(above, -g.top);
        below = std::max(below, g.top + static_cast<int32_t>(g.rows) - out.height);
    }
    // All tops move together so the baseline stays common. With ascent 12, height 16 and an accent
    // at top -2, above is 2: the accent moves to 0 and the ascent becomes 14, which cells rendered
    // later then use.
    for (GlyphCell& g : out.glyphs) g.top += above;
    out.ascent += above;
    out.descent += below;
    out.height = out.ascent + out.descent;
    return true;
}

const GlyphCell& strip_glyph(GlyphStrip& s, uint32_t code) {
    if (code < 256) {
        if (s.lacking[code]) {
            // Cleared whatever the search finds, so it runs once for each character.
            s.lacking[code] = false;
            s.glyphs[code] = substitute_cell(s, code);
        }
        return s.glyphs[code];
    }
    const auto found = s.more.find(code);
    if (found != s.more.end()) return found->second;
    GlyphCell g{0, 0, 0, 0, 0, 0, 0};
    if (FT_Face face = open_face(s.file, s.pixel_size)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        g = index ? render_cell(face, index, s) : substitute_cell(s, code);
    }
    // An empty cell is kept too, so a failed character is not tried again. The reference survives
    // later insertions, since unordered_map does not move its elements.
    return s.more.emplace(code, g).first->second;
}
