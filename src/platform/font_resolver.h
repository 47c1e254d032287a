// Finding the font file for a family name and a style, through fontconfig.
// The name is only ever a family (never a pattern or a path), so a script
// cannot make the engine open a file of its choosing.
#pragma once
#include <cstdint>
#include <string>

// The file of the best match; empty when fontconfig knows no font at all.
// With mono, a fixed-pitch face of the family is preferred.
std::string resolve_font_file(const std::string& family, bool bold, bool italic, bool mono = false);

// For a character that the family's own file (`own`) lacks: the file of the
// first other font in fontconfig's sorted list for that family and style
// that holds it; empty when no installed font does. The list is built on the
// first call for a family, so text that every font has costs nothing.
std::string fallback_font_file(const std::string& family, bool bold, bool italic, bool mono, uint32_t code,
                               const std::string& own);

// Whether a character is drawn at all: controls (C0, DEL, C1) show nothing,
// neither a glyph of another font nor the missing-glyph box.
inline bool has_glyph_to_show(uint32_t code) { return code >= 0x20 && !(code >= 0x7F && code < 0xA0); }
