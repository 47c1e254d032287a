/*
 * Turns a font object into a cached, rendered set of glyphs. get_font reduces the object to a
 * pixel size, a name and style bits, looks for an entry with the same three, and renders a new one
 * on a miss. The list is ordered by use: a hit moves to the front and the entry at the back is
 * dropped when the list grows too long. A returned pointer stays valid only until its entry is
 * dropped, so it should not be kept across many later calls.
 */
#include "graphics/face_font.h"

#include <list>
#include <memory>

#include "boot_index.h"
#include "graphics/face.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/mold.h"
#include "runtime/boot.h"
#include "runtime/print.h"

namespace {

constexpr size_t CACHE_ENTRIES = 64;
constexpr size_t NAME_LIMIT = 31;
constexpr int32_t SIZE_LIMIT = 1024;
constexpr uint32_t TEXT_BAD_FONT_STYLE = 34;

std::list<std::unique_ptr<FontCacheEntry>> cache;  // most recently used first

// Compares byte by byte through the upper-case table, so "Arial" and "ARIAL" share one cache
// entry.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (upper_case_table[static_cast<uint8_t>(a[i])] != upper_case_table[static_cast<uint8_t>(b[i])]) return false;
    return true;
}

uint32_t style_bit(const Value& v) {
    if (v.type == T_WORD) {
        const uint32_t c = canonical_symbol(word_symbol(v));
        if (c == canonical_symbol(boot_word_symbols[BW_BOLD])) return FONT_BOLD;
        if (c == canonical_symbol(boot_word_symbols[BW_ITALIC])) return FONT_ITALIC;
        if (c == canonical_symbol(boot_word_symbols[BW_FIXED])) return FONT_FIXED;
        if (c == canonical_symbol(boot_word_symbols[BW_UNDERLINE])) return FONT_UNDERLINE;
    }
    // A warning, not an error: the value is skipped.
    print_line(boot_text(TEXT_BAD_FONT_STYLE));
    return 0;
}

// A string gives its text from its current index on; another type is first formed into text, so a
// word can name a font too.
std::string text_of(const Value& v) {
    Series* s;
    if (is_string_type(v.type)) {
        s = series_of(v);
        return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), units_left(s, index_of(v)));
    }
    s = form_value(v);
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

}  // namespace

const FontCacheEntry* get_font(Record r, const Value& font) {
    const Value* size_cell = field(font, FONT_SIZE);
    double size = size_cell->type == T_INTEGER ? as_integer(*size_cell)
                  : size_cell->type == T_DECIMAL ? as_decimal(*size_cell)
                                                 : 0;
    // Converts to window pixels, rounded to the nearest: size 12 at a scale of 1.5 is 8 + 0.5, cut
    // to 8.
    if (r) size = static_cast<int32_t>(size / rec_scale_y(r) + 0.5);
    // A missing, zero or negative size becomes 12, and so does one that scaling brought below 1.
    int32_t pixels = size < 1 ? 12 : size > SIZE_LIMIT ? SIZE_LIMIT : static_cast<int32_t>(size);
    const Value name_value = *field(font, FONT_NAME);
    std::string name = name_value.type == T_NONE ? "arial" : text_of(name_value);
    // The cut comes before the lookup, so names that agree in their first 31 bytes find the same
    // entry.
    if (name.size() > NAME_LIMIT) name.resize(NAME_LIMIT);
    uint32_t style = 0;
    const Value style_value = *field(font, FONT_STYLE);
    if (style_value.type == T_BLOCK) {
        const Series* s = series_of(style_value);
        for (uint32_t i = index_of(style_value); i < s->tail; i++) style |= style_bit(*block_at(s, i));
    } else if (style_value.type != T_NONE) {
        style = style_bit(style_value);
    }
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        FontCacheEntry& e = **it;
        if (e.size != pixels || e.style != style || !same_name(e.name, name)) continue;
        // Splicing relinks the node without moving the entry, so pointers handed out earlier still
        // hold.
        cache.splice(cache.begin(), cache, it);
        return cache.front().get();
    }
    auto entry = std::make_unique<FontCacheEntry>();
    entry->name = name;
    entry->size = pixels;
    entry->style = style;
    const FontRequest request{name, (style & FONT_BOLD) != 0, (style & FONT_ITALIC) != 0, (style & FONT_FIXED) != 0};
    // A failed rendering is cached as well, as an empty strip with the asked height, so text keeps
    // its line height and the font is not tried again at each call.
    if (!render_glyph_strip(request, pixels, entry->strip)) {
        entry->strip = GlyphStrip{};
        entry->strip.height = pixels;
        entry->strip.ascent = pixels;
    }
    entry->left_overhang = entry->right_overhang = 0;
    for (const GlyphCell& g : entry->strip.glyphs) {
        // A glyph with an A of -2 starts 2 pixels left of its origin and raises the left overhang
        // to 2; positive values leave it at 0.
        if (-g.a > entry->left_overhang) entry->left_overhang = -g.a;
        if (-g.c > entry->right_overhang) entry->right_overhang = -g.c;
    }
    entry->height = entry->strip.height;
    entry->descent = entry->strip.descent;
    cache.push_front(std::move(entry));
    if (cache.size() > CACHE_ENTRIES) cache.pop_back();
    return cache.front().get();
}
