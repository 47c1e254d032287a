/*
 * Maps a family name and style to a font file and remembers the answer. resolve_font_file looks in
 * its cache first and calls match on a miss; an empty answer is cached like any other, so a failed
 * search is not repeated until the cache is emptied.
 */
#include "graphics/font_resolver.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <tuple>

#include "platform/lazy_library.h"

namespace {

using Key = std::tuple<std::string, bool, bool, bool>;

// Scripts may ask for any number of names; the cache forgets them all once
// it is full rather than grow without end.
constexpr size_t MAX_CACHED = 64;

std::string match(const std::string& family, bool bold, bool italic, bool mono) {
    if (!lazy_library_open(fontconfig_library)) return {};
    // Loaded on the first call and kept for the life of the process; a failed load is kept too, so
    // later calls return empty.
    static FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (mono) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // Substitution adds the configured aliases and then the defaults to the pattern, and must come
    // before FcFontMatch.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* found = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path belongs to the found pattern, so it is copied into a string before that pattern is
    // destroyed.
    if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (found) FcPatternDestroy(found);
    FcPatternDestroy(pattern);
    return file;
}

}  // namespace

std::string resolve_font_file(const std::string& family, bool bold, bool italic, bool mono) {
    static std::map<Key, std::string> cache;
    Key key{family, bold, italic, mono};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() >= MAX_CACHED) cache.clear();
    std::string file = match(family, bold, italic, mono);
    cache.emplace(key, file);
    return file;
}
