#include "graphics/draw/text.h"

#include <cmath>

#include "platform/font_resolver.h"
#include "platform/lazy_library.h"
#include "platform/text_chars.h"
#include "platform/tty.h"

namespace draw {

namespace {

// Glyph images of larger fonts would cost more memory than any text is worth.
constexpr double MAX_GLYPH_HEIGHT = 4096;
// Glyphs are placed by integer offsets added to their own coordinates.
constexpr double MAX_PEN = 16777216;

bool pen_in_range(double x, double y) { return std::fabs(x) < MAX_PEN && std::fabs(y) < MAX_PEN; }

using FontEngine = agg::font_engine_freetype_int32;
using FontCache = agg::font_cache_manager<FontEngine>;

// The one font engine and glyph cache, made at the first text and freed at
// exit; none when FreeType cannot be loaded, and then no text is drawn.
struct FontBundle {
    FontEngine engine{32};
    FontCache cache{engine, 32};
    // The font last loaded: text in one font loads it only once.
    std::string file;
    double height = 0;
    agg::glyph_rendering rendering = agg::glyph_ren_native_gray8;
    // The font the text asked for, whose fallbacks stand in for the glyphs
    // it lacks.
    std::string family, own;
    bool bold = false, italic = false;
    FontBundle() { engine.flip_y(true); }
};

FontBundle* font_bundle() {
    if (!lazy_library_open(freetype_library)) return nullptr;
    static FontBundle bundle;
    return &bundle;
}

bool load_font(FontBundle& fb, const std::string& file, double height, agg::glyph_rendering rendering) {
    fb.cache.reset_last_glyph();
    if (file == fb.file && height == fb.height && rendering == fb.rendering) return true;
    fb.file.clear();
    if (!fb.engine.load_font(file.c_str(), 0, rendering)) return false;
    fb.engine.hinting(true);
    if (!fb.engine.height(height) || !fb.engine.width(0)) return false;
    fb.cache.precache(32, 127);
    fb.file = file;
    fb.height = height;
    fb.rendering = rendering;
    return true;
}

// Selects the font of a record or the state; false when it cannot be made.
bool select_font(FontBundle& fb, const std::string& name, double size, const uint8_t* style,
                 agg::glyph_rendering rendering, double max_height) {
    double height = std::trunc(size);
    if (!(height >= 1) || height > max_height) return false;
    fb.bold = style[STYLE_BOLD] != 0;
    fb.italic = style[STYLE_ITALIC] != 0;
    std::string file = resolve_font_file(name, fb.bold, fb.italic);
    if (file.empty()) return false;
    fb.family = name;
    fb.own = file;
    return load_font(fb, file, height, rendering);
}

// The glyph of a character in the selected font, else in the first font of
// its fallback list that has it, else the font's missing-glyph box (glyph
// 0); null for a character that shows nothing. The font that answers stays
// loaded until the next character.
const agg::glyph_cache* glyph_of(FontBundle& fb, uint32_t code) {
    // The glyph cache keys glyphs by 16 bits: characters past U+FFFF would
    // find another character's glyph.
    if (!has_glyph_to_show(code) || code > 0xFFFF) return nullptr;
    if (fb.file != fb.own && !load_font(fb, fb.own, fb.height, fb.rendering)) return nullptr;
    const agg::glyph_cache* gl = fb.cache.glyph(code);
    if (!gl || gl->glyph_index != 0) return gl;
    const std::string other = fallback_font_file(fb.family, fb.bold, fb.italic, false, code, fb.own);
    if (!other.empty() && load_font(fb, other, fb.height, fb.rendering)) {
        gl = fb.cache.glyph(code);
        if (gl && gl->glyph_index != 0) return gl;
    }
    if (fb.file != fb.own && !load_font(fb, fb.own, fb.height, fb.rendering)) return nullptr;
    return fb.cache.glyph(code);
}

}  // namespace

void render_text(const ShapeRecord& r, agg::renderer_base<PlainPixelFormat>& ren) {
    if (!r.text || !r.font_name) return;
    FontBundle* bundle = font_bundle();
    if (!bundle) return;
    FontBundle& fb = *bundle;
    bool mono = r.kind == KIND_TEXT_MONO;
    if (!select_font(fb, *r.font_name, r.font_size, r.font_style,
                     mono ? agg::glyph_ren_native_mono : agg::glyph_ren_native_gray8, MAX_GLYPH_HEIGHT))
        return;
    agg::rgba8 c(r.pen_colour.r, r.pen_colour.g, r.pen_colour.b, r.pen_colour.a);
    agg::renderer_scanline_aa_solid<agg::renderer_base<PlainPixelFormat>> gray(ren);
    agg::renderer_scanline_bin_solid<agg::renderer_base<PlainPixelFormat>> bin(ren);
    gray.color(c);
    bin.color(c);
    double x = r.g1, y = r.g2 + r.font_size;
    bool underline = r.font_style[STYLE_UNDERLINE] != 0;
    auto bar = [&](double end_x, double baseline) {
        if (!underline || end_x <= r.g1) return;
        int32_t top = saturate_int(std::trunc(baseline)) + 1;
        ren.blend_bar(saturate_int(r.g1), top, saturate_int(end_x), top + 1, c, agg::cover_full);
    };
    const bool utf8 = locale_is_utf8();
    const auto* text = reinterpret_cast<const uint8_t*>(r.text->data());
    // The text ends at its first zero byte.
    for (size_t i = 0, n = r.text->size(); i < n && text[i] != 0;) {
        const text_chars::TextChar ch = text_chars::char_at(text + i, n - i, utf8);
        i += ch.length;
        if (ch.code == '\n') {
            bar(x, y);
            x = r.g1;
            y += r.font_size;
            fb.cache.reset_last_glyph();
            continue;
        }
        const agg::glyph_cache* gl = glyph_of(fb, ch.code);
        if (!gl) continue;
        fb.cache.add_kerning(&x, &y);
        if (!pen_in_range(x, y)) break;
        // A blank glyph (a space) has no scanlines; its stored bounds are the
        // integer limits, which placing it would overflow.
        if (gl->bounds.x1 <= gl->bounds.x2) {
            fb.cache.init_embedded_adaptors(gl, x, y);
            if (gl->data_type == agg::glyph_data_mono)
                agg::render_scanlines(fb.cache.mono_adaptor(), fb.cache.mono_scanline(), bin);
            else if (gl->data_type == agg::glyph_data_gray8)
                agg::render_scanlines(fb.cache.gray8_adaptor(), fb.cache.gray8_scanline(), gray);
        }
        x += gl->advance_x;
        y += gl->advance_y;
    }
    bar(x, y);
}

void add_text_outlines(DrawContext& dc, double x, double y, const std::string& text, const double* path,
                       uint32_t count, bool closed, double base_length) {
    FontBundle* bundle = font_bundle();
    if (!bundle) return;
    FontBundle& fb = *bundle;
    const DrawState& s = dc.state;
    if (!select_font(fb, *s.font_name, s.font_size, s.font_style, agg::glyph_ren_outline, 65535)) return;
    bool along = count >= 6;
    agg::trans_single_path baseline;
    if (along) {
        agg::path_storage polyline;
        polyline.move_to(path[0], path[1]);
        for (uint32_t i = 2; i + 1 < count; i += 2) polyline.line_to(path[i], path[i + 1]);
        if (closed) polyline.close_polygon();
        agg::conv_bspline<agg::path_storage> smooth(polyline);
        smooth.interpolation_step(0.01);
        baseline.preserve_x_scale(true);
        if (base_length != 0) baseline.base_length(base_length);
        baseline.add_path(smooth);
    }
    double start_x = along ? 0 : x;
    double pen_x = start_x, pen_y = along ? -s.font_size : y + s.font_size;
    const bool utf8 = locale_is_utf8();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0, n = text.size(); i < n && bytes[i] != 0;) {
        const text_chars::TextChar ch = text_chars::char_at(bytes + i, n - i, utf8);
        i += ch.length;
        if (ch.code == '\n') {
            pen_x = start_x;
            pen_y += s.font_size;
            fb.cache.reset_last_glyph();
            continue;
        }
        const agg::glyph_cache* gl = glyph_of(fb, ch.code);
        if (!gl) continue;
        fb.cache.add_kerning(&pen_x, &pen_y);
        if (!pen_in_range(pen_x, pen_y)) break;
        fb.cache.init_embedded_adaptors(gl, pen_x, pen_y);
        dc_begin_record(dc);
        if (along) {
            agg::conv_curve<FontCache::path_adaptor_type> curves(fb.cache.path_adaptor());
            curves.approximation_scale(2.0);
            agg::conv_segmentator<agg::conv_curve<FontCache::path_adaptor_type>> segments(curves);
            segments.approximation_scale(3.0);
            agg::conv_transform<decltype(segments), agg::trans_single_path> placed(segments, baseline);
            dc.path.concat_path(placed);
        } else {
            dc.path.concat_path(fb.cache.path_adaptor());
        }
        pen_x += gl->advance_x;
        pen_y += gl->advance_y;
    }
}

}  // namespace draw
