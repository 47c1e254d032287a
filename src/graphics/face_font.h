// Fonts of face text: one cache entry per name, pixel size and style, its
// glyphs rendered once. The cache keeps the 64 entries used last.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/window_record.h"
#include "platform/fonts.h"

constexpr uint32_t FONT_BOLD = 1, FONT_ITALIC = 2, FONT_FIXED = 4, FONT_UNDERLINE = 8;

struct FontCacheEntry {
    std::string name;
    int32_t size;
    uint32_t style;
    // Glyphs past Latin-1 are added as text asks for them.
    mutable GlyphStrip strip;
    int32_t left_overhang, right_overhang;  // largest -A and -C, at least 0
    int32_t height, descent;
};

// The entry for a face's font object; with a record the size is scaled to
// the window's pixels. Never null: a font that does not load leaves glyphs
// without ink.
const FontCacheEntry* get_font(Record r, const Value& font);
