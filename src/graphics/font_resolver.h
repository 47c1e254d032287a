// Finding the font file for a family name and a style, through fontconfig.
// The name is only ever a family (never a pattern or a path), so a script
// cannot make the engine open a file of its choosing.
#pragma once
#include <string>

// The file of the best match; empty when fontconfig knows no font at all.
// With mono, a fixed-pitch face of the family is preferred.
std::string resolve_font_file(const std::string& family, bool bold, bool italic, bool mono = false);
