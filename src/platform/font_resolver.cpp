#include "platform/font_resolver.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <tuple>

#include "platform/lazy_library.h"

namespace {

using Key = std::tuple<std::string, bool, bool, bool>;

// Scripts may ask for any number of names; the cache forgets them all once
// it is full rather than grow without end.
constexpr size_t MAX_CACHED = 64;

FcConfig* config() {
    if (!lazy_library_open(fontconfig_library)) return nullptr;
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

// The pattern that a family and a style ask for, with the configuration's
// substitutions made; null when fontconfig is not there.
FcPattern* request_pattern(FcConfig* c, const std::string& family, bool bold, bool italic, bool mono) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (mono) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcConfigSubstitute(c, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::string file_of(const FcPattern* font) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path) return {};
    return reinterpret_cast<const char*>(path);
}

std::string match(const std::string& family, bool bold, bool italic, bool mono) {
    FcConfig* c = config();
    FcPattern* pattern = c ? request_pattern(c, family, bold, italic, mono) : nullptr;
    if (!pattern) return {};
    FcResult result;
    FcPattern* found = FcFontMatch(c, pattern, &result);
    std::string file;
    if (found) file = file_of(found);
    if (found) FcPatternDestroy(found);
    FcPatternDestroy(pattern);
    return file;
}

// The sorted fallback lists asked for so far, kept as the cache of names is;
// left to the process's end, as fontconfig's own data is.
struct Fallbacks {
    std::map<Key, FcFontSet*> lists;
    void forget() {
        for (auto& [key, fonts] : lists)
            if (fonts) FcFontSetDestroy(fonts);
        lists.clear();
    }
};

FcFontSet* fallback_list(const Key& key) {
    static Fallbacks& fallbacks = *new Fallbacks;
    auto it = fallbacks.lists.find(key);
    if (it != fallbacks.lists.end()) return it->second;
    if (fallbacks.lists.size() >= MAX_CACHED) fallbacks.forget();
    FcConfig* c = config();
    FcPattern* pattern = c ? request_pattern(c, std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key))
                           : nullptr;
    FcFontSet* fonts = nullptr;
    if (pattern) {
        FcResult result;
        // Trimmed: a font that adds no character to those before it is left out.
        fonts = FcFontSort(c, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
    }
    fallbacks.lists.emplace(key, fonts);
    return fonts;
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

std::string fallback_font_file(const std::string& family, bool bold, bool italic, bool mono, uint32_t code,
                               const std::string& own) {
    const FcFontSet* fonts = fallback_list(Key{family, bold, italic, mono});
    if (!fonts) return {};
    for (int i = 0; i < fonts->nfont; i++) {
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch || !chars ||
            !FcCharSetHasChar(chars, code))
            continue;
        std::string file = file_of(fonts->fonts[i]);
        if (!file.empty() && file != own) return file;
    }
    return {};
}
