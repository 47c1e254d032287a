// Painting the shape records, in the order they were made: each gets its
// fill (by kind), then its outline, arrows and dashes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/draw/agg_perspective.h"
#include "graphics/draw/context.h"
#include "graphics/draw/image_spans.h"
#include "graphics/draw/pixel_format.h"
#include "graphics/draw/text.h"
#include "graphics/draw/vertex_guards.h"
#include "runtime/eval.h"

namespace draw {

namespace {

// Turns the records of a DrawContext into pixels of its target with AGG. draw_render walks them in
// order with one Painter, whose rasterizer, buffers and clip rectangle serve the whole drawing, so
// a clip record governs what follows it. For a record that owns vertices, paint chains converters
// over the shared path storage (transform, guard, curves, vertex limit) and hands the same chain
// to fill and then to outline. Those load the rasterizer and sweep it through solid colour, AGG
// colour spans or ready image! pixels; unscaled images and image pens go straight to the renderer.
// The rasterizer is reset between the two steps because its cells outlive a sweep.
constexpr double MAX_STROKE_WIDTH = 1048576.0;
// Caps only the detail of curves and joins: a transform that enlarges 5000 times flattens curves
// as if for 1000, while the stroke width still follows the full scale up to its own cap.
constexpr double MAX_APPROXIMATION_SCALE = 1000.0;

using PlainRenderer = agg::renderer_base<PlainPixelFormat>;
using PremultipliedRenderer = agg::renderer_base<PremultipliedPixelFormat>;
using Transformed = agg::conv_transform<agg::path_storage>;
using Guarded = FiniteOutline<Transformed>;
using Curved = agg::conv_curve<Guarded>;
using Outline = VertexLimit<Curved>;
using PerspectiveInterpolator = agg::span_interpolator_linear_subdiv<ClampedTransform<agg::trans_perspective>>;

agg::rgba8 colour(Rgba c) { return agg::rgba8(c.r, c.g, c.b, c.a); }

// A code beyond AGG's enumerators falls back to a plain choice: join 5 becomes miter and cap 3
// becomes butt, so the casts stay within the enums.
agg::line_join_e join_of(uint32_t j) { return j <= 4 ? static_cast<agg::line_join_e>(j) : agg::miter_join; }
agg::line_cap_e cap_of(uint32_t c) { return c <= 2 ? static_cast<agg::line_cap_e>(c) : agg::butt_cap; }

// The arrow shapes, one per end of the line: marker 0 is the start (tail
// value), marker 1 the end (head value). x runs from the end point inward.
class ArrowShapes {
public:
    // The power makes arrows grow more slowly than the line: width 1 gives a factor of 1, width 10
    // only about 5.
    ArrowShapes(int32_t head, int32_t tail, double width) : head_(head), tail_(tail), w_(std::pow(width, 0.7)) {}
    // Rebuilds the polygon for the end asked for. A code other than 1 or 2 leaves count_ at 0, so
    // vertex answers stop at once and that end stays bare.
    void rewind(unsigned id) {
        count_ = next_ = 0;
        int32_t code = id == 0 ? tail_ : head_;
        // With w_ = 1 the points are (-4, 0), (6, -3), (4, 0), (6, 3): the tip lies 4 beyond the
        // end of the line and the notch 4 inside it.
        if (code == 1) {
            double d1 = 4 * w_, d2 = 4 * w_, d3 = 3 * w_, d4 = 2 * w_;
            add(-d1, 0);
            add(d2 + d4, -d3);
            add(d2, 0);
            add(d2 + d4, d3);
        } else if (code == 2) {
            // With w_ = 1 the points are (1, 0), (-4, 3), (-6.5, 3), (-1.5, 0), (-6.5, -3), (-4,
            // -3): a chevron lying mostly beyond the end of the line.
            double d1 = 1 * w_, d2 = 1.5 * w_, d3 = 3 * w_, d4 = 5 * w_;
            add(d1, 0);
            add(d1 - d4, d3);
            add(-d2 - d4, d3);
            add(-d2, 0);
            add(-d2 - d4, -d3);
            add(d1 - d4, -d3);
        }
    }
    unsigned vertex(double* x, double* y) {
        if (next_ < count_) {
            *x = xy_[next_ * 2];
            *y = xy_[next_ * 2 + 1];
            return next_++ == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to;
        }
        // The marker converter transforms whatever a command leaves in x, y.
        *x = *y = 0;
        // next_ moves one past count_ here, so the closing command is given once and later calls
        // fall through to stop.
        if (next_ == count_ && count_ > 0) {
            ++next_;
            return static_cast<unsigned>(agg::path_cmd_end_poly) | static_cast<unsigned>(agg::path_flags_close);
        }
        return agg::path_cmd_stop;
    }

private:
    void add(double x, double y) {
        xy_[count_ * 2] = x;
        xy_[count_ * 2 + 1] = y;
        ++count_;
    }
    int32_t head_, tail_;
    double w_;
    // Room for six points as x, y pairs, which code 2 fills completely; a shape with more points
    // needs a larger array.
    double xy_[12];
    unsigned count_ = 0, next_ = 0;
};

// Spans of ready image pixels (a gradient's table entries) into the target,
// clipped as the renderer clips: under full cover an opaque pixel is stored
// as it is, anything else is blended with its alpha times the cover.
//
// The scanlines come packed: a run of one cover is one piece, and
// neighbouring pieces together make the span that AGG's span renderers
// would hand the generator whole, so the generator sees the same spans
// (and gives the same pixels). A fully covered run of an opaque table is
// copied at once.
void store_pixels(uint32_t* row, const uint32_t* pixels, int first, int last, const uint8_t* covers, bool one_cover) {
    // first and last are target columns, both included. The callers shift pixels, and covers when
    // there is one per pixel, so that the same column number indexes them all.
    for (int i = first; i <= last; ++i) {
        const uint32_t px = pixels[i];
        const unsigned cover = one_cover ? *covers : covers[i];
        // Stored rather than blended because a blend at alpha 255 is not exact: a channel of 255
        // over 0 would come out as 255 x 255 >> 8 = 254.
        if (cover == 255 && pixel_transparency(px) == 0) {
            row[i] = px;
            continue;
        }
        const uint32_t a = 255 - pixel_transparency(px);
        if (a == 0) continue;
        // The strength is scaled by the cover first: alpha 128 under cover 127 blends with 128 x
        // 128 >> 8 = 64.
        PlainBlender::blend(row + i, pixel_red(px), pixel_green(px), pixel_blue(px), (a * (cover + 1)) >> 8, cover);
    }
}

// Paints whatever the rasterizer holds. Pass opaque as true only if the generator writes nothing
// but pixels of transparency 0, since the direct copy below would carry any other transparency
// into the target.
template <class Gen>
void render_pixel_spans(Rasterizer& ras, agg::scanline_p8& sl, PlainRenderer& ren, Gen& gen, bool opaque,
                        std::vector<uint32_t>& buffer) {
    if (!ras.rewind_scanlines()) return;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
        const int y = sl.y();
        // pix_ptr checks no bounds, so this test and the clamping of first and last below are what
        // keep the writes inside the clip rectangle.
        if (y < ren.ymin() || y > ren.ymax()) continue;
        uint32_t* row = ren.ren().pix_ptr(0, y);
        auto span = sl.begin();
        for (unsigned n = sl.num_spans(); n > 0;) {
            const int x = span->x;
            // A negative len marks a run with a single cover byte, so its size is the absolute
            // value. Pieces (x 10, len 5) and (x 15, len -20) join into one span from 10 up to 35,
            // 25 pixels long.
            int end = x + std::abs(static_cast<int>(span->len));
            unsigned pieces = 1;
            while (pieces < n && span[pieces].x == end) end += std::abs(static_cast<int>(span[pieces++].len));
            const auto len = static_cast<unsigned>(end - x);
            if (buffer.size() < len) buffer.resize(len);
            // The generator gets the span before clipping, so its pixels do not depend on where
            // the clip rectangle cuts.
            gen.generate(buffer.data(), x, y, len);
            // Indexed from the target row's start, as the pieces are.
            const uint32_t* pixels = buffer.data() - x;
            // Uses up the joined pieces and lowers n with them, which is why the outer loop has no
            // step of its own.
            for (; pieces > 0; --pieces, --n, ++span) {
                const int at = span->x, count = span->len;
                const int first = std::max(at, ren.xmin());
                const int last = std::min(at + std::abs(count) - 1, ren.xmax());
                if (first > last) continue;
                if (count > 0) {
                    // Here each pixel has its own cover; subtracting the piece's start lets covers
                    // be indexed by target column like the pixels.
                    store_pixels(row, pixels, first, last, span->covers - at, false);
                } else if (*span->covers == 255 && opaque) {
                    std::memcpy(row + first, pixels + first, static_cast<size_t>(last - first + 1) * 4);
                } else {
                    store_pixels(row, pixels, first, last, span->covers, true);
                }
            }
        }
    }
}

// The same with binary scanlines: every pixel fully covered.
template <class Gen>
void render_pixel_spans(Rasterizer& ras, agg::scanline_bin& sl, PlainRenderer& ren, Gen& gen, bool,
                        std::vector<uint32_t>& buffer) {
    if (!ras.rewind_scanlines()) return;
    sl.reset(ras.min_x(), ras.max_x());
    // store_pixels reads the cover through a pointer; with one_cover set, this one byte serves the
    // whole span.
    static const uint8_t full = 255;
    while (ras.sweep_scanline(sl)) {
        const int y = sl.y();
        if (y < ren.ymin() || y > ren.ymax()) continue;
        uint32_t* row = ren.ren().pix_ptr(0, y);
        auto span = sl.begin();
        // Spans are not joined here. The opaque flag goes unused because store_pixels tests each
        // pixel's transparency itself.
        for (unsigned n = sl.num_spans(); n > 0; --n, ++span) {
            const int x = span->x;
            const auto len = static_cast<unsigned>(std::abs(static_cast<int>(span->len)));
            if (buffer.size() < len) buffer.resize(len);
            gen.generate(buffer.data(), x, y, len);
            const int first = std::max(x, ren.xmin());
            const int last = std::min(x + static_cast<int>(len) - 1, ren.xmax());
            if (first <= last) store_pixels(row, buffer.data() - x, first, last, &full, true);
        }
    }
}

// The two renderers write to the same pixels and differ only in their blend. They point at the
// format members, so the formats must stay declared before them, and a copied Painter would still
// draw through the original's formats.
struct Painter {
    DrawContext& dc;
    PlainPixelFormat format;
    PremultipliedPixelFormat premultiplied_format;
    PlainRenderer ren;
    PremultipliedRenderer premultiplied_ren;
    Rasterizer ras;
    agg::scanline_u8 sl_aa;
    agg::scanline_p8 sl_packed;  // runs of one cover, which solid fills and ready pixels copy at once
    agg::scanline_bin sl_bin;
    agg::span_allocator<agg::rgba8> alloc;
    std::vector<uint32_t> pixel_buffer;

    explicit Painter(DrawContext& c)
        : dc(c), format(c.pixels), premultiplied_format(c.pixels), ren(format), premultiplied_ren(premultiplied_format) {
        set_clip(0, 0, dc.pixels.width, dc.pixels.height);
        // Coverage is raised to the power 1 / gamma: gamma 2 turns a cover of 0.25 into 0.5. At
        // 1.0 the rasterizer keeps its linear default.
        if (dc.gamma != 1.0) ras.gamma(agg::gamma_power(1.0 / dc.gamma));
    }

    // Both renderers and the rasterizer must share one rectangle, as any of them may serve the
    // next record. The renderers treat the right and bottom edges as included and cut them to the
    // buffer: on a target 100 wide, x2 = 100 ends at column 99.
    void set_clip(double x1, double y1, double x2, double y2) {
        ren.clip_box(saturate_int(x1), saturate_int(y1), saturate_int(x2), saturate_int(y2));
        premultiplied_ren.clip_box(saturate_int(x1), saturate_int(y1), saturate_int(x2), saturate_int(y2));
        ras.clip_box(clamp_coordinate(x1), clamp_coordinate(y1), clamp_coordinate(x2), clamp_coordinate(y2));
    }

    // For generators that produce rgba8 colours. The outline must already be in the rasterizer,
    // and the renderer must match the colours: premultiplied_ren for those already multiplied by
    // their alpha.
    template <class Ren, class Gen>
    void spans(Ren& r, Gen& gen, bool aa) {
        if (aa) agg::render_scanlines_aa(ras, sl_aa, r, alloc, gen);
        else agg::render_scanlines_bin(ras, sl_bin, r, alloc, gen);
    }
    // For generators that write finished image! pixels; these blend with PlainBlender, so there is
    // no choice of renderer.
    template <class Gen>
    void pixel_spans(Gen& gen, bool aa, bool opaque) {
        if (aa) render_pixel_spans(ras, sl_packed, ren, gen, opaque, pixel_buffer);
        else render_pixel_spans(ras, sl_bin, ren, gen, opaque, pixel_buffer);
    }
    void solid(agg::rgba8 c, bool aa) {
        if (aa) agg::render_scanlines_aa_solid(ras, sl_packed, ren, c);
        else agg::render_scanlines_bin_solid(ras, sl_bin, ren, c);
    }

    void paint(const ShapeRecord& r, bool own_path);
    void fill(const ShapeRecord& r, Outline& outline, Curved& curve, const agg::trans_affine& mtx);
    void image_fill(const ShapeRecord& r, Outline& outline, Curved& curve, const agg::trans_affine& mtx);
    void outline(const ShapeRecord& r, Outline& outline, Curved& curve, double sw, double scale);
};

// The first `n` vertices of the outline after transform and curves.
unsigned first_vertices(Curved& curve, unsigned path_id, double* xy, unsigned n) {
    curve.rewind(path_id);
    unsigned got = 0;
    double x, y;
    unsigned cmd;
    while (got < n && !agg::is_stop(cmd = curve.vertex(&x, &y))) {
        if (!agg::is_vertex(cmd)) continue;
        xy[got * 2] = x;
        xy[got * 2 + 1] = y;
        ++got;
    }
    // A result below n means the path ran out and the rest of xy is unset, so callers must test
    // the count before reading the points.
    return got;
}

void Painter::paint(const ShapeRecord& r, bool own_path) {
    // Tested before own_path, because a clip record must take effect even when it owns no
    // vertices.
    if (r.kind == KIND_CLIP) {
        set_clip(r.g1, r.g2, r.g3, r.g4);
        return;
    }
    // A record that added no vertices (text, a shape of no points) starts
    // where the next one starts: its outline is empty, not the next one's.
    if (!own_path) {
        if (r.kind == KIND_TEXT_MONO || r.kind == KIND_TEXT_GRAY) render_text(r, ren);
        return;
    }
    agg::trans_affine mtx = r.transform;
    ras.filling_rule(r.fill_rule == 1 ? agg::fill_even_odd : agg::fill_non_zero);
    double scale = mtx.scale();
    // Only NaN differs from itself, so this catches a scale that could not be computed; the width
    // gets the same test below.
    if (!(scale == scale)) scale = 1;
    double approximation = scale > MAX_APPROXIMATION_SCALE ? MAX_APPROXIMATION_SCALE : scale;
    // Centres pen lines on pixels: a line of width 1 at y = 10 would half cover rows 9 and 10, but
    // after the shift it fills row 10. The fill uses the same matrix and so stays aligned with its
    // outline.
    if (r.pen_on) mtx *= agg::trans_affine_translation(0.5, 0.5);
    double sw = r.line_width * scale;
    if (!(sw == sw)) sw = 1;
    if (sw > MAX_STROKE_WIDTH) sw = MAX_STROKE_WIDTH;

    // Each converter refers to the one before it and pulls vertices on demand, so mtx and all
    // these locals must live until both fill and outline are done.
    Transformed transformed(dc.path, mtx);
    Guarded guarded(transformed);
    Curved curve(guarded);
    curve.approximation_scale(approximation);
    // Zero switches off AGG's angle test, leaving curves split by distance alone. outline raises
    // it for wide strokes, after the fill has used this setting.
    curve.angle_tolerance(0);
    Outline limited(curve);

    ras.reset();
    fill(r, limited, curve, mtx);
    // Drops the fill's cells. An image pen adds nothing to the rasterizer, so without this the
    // solid call in outline would paint the fill area again in the pen colour.
    ras.reset();
    outline(r, limited, curve, sw, scale);
}

// Fewer than three vertices enclose no area: such a fill (a line drawn while
// a fill is set) would make and sort cells that cover nothing.
bool encloses_area(const agg::path_storage& path, unsigned path_id) {
    unsigned vertices = 0;
    // Counts stored points before curves are flattened, control points included, so a single cubic
    // segment with its four points passes.
    for (unsigned i = path_id; i < path.total_vertices() && vertices < 3; ++i) {
        double x, y;
        const unsigned cmd = path.vertex(i, &x, &y);
        if (agg::is_stop(cmd)) break;
        if (agg::is_vertex(cmd)) ++vertices;
    }
    return vertices >= 3;
}

void Painter::fill(const ShapeRecord& r, Outline& outline, Curved& curve, const agg::trans_affine& mtx) {
    if ((r.kind == KIND_FILL || r.kind == KIND_GRADIENT) && !encloses_area(dc.path, r.path_id)) return;
    switch (r.kind) {
    case KIND_FILL:
        ras.add_path(outline, r.path_id);
        if (r.fill_image && r.fill_image_width > 0 && r.fill_image_height > 0) {
            // The generator needs the way back from target to image, hence the inverse of
            // placement followed by mtx. If placement moves by 10 and mtx doubles, image x 0 lands
            // on 20, and the inverse takes 20 back to 0.
            agg::trans_affine inv = r.placement;
            inv *= mtx;
            inv.invert();
            ClampedTransform<agg::trans_affine> t{&inv};
            AffineInterpolator ip(t);
            ImageSource src{r.fill_image, r.fill_image_width, r.fill_image_height};
            SpanImageBilinear<AffineInterpolator, agg::wrap_mode_repeat, false> gen(src, ip);
            spans(ren, gen, r.anti_alias);
        } else {
            solid(colour(r.fill_colour), r.anti_alias);
        }
        break;
    case KIND_GOURAUD: {
        double xy[6];
        if (first_vertices(curve, r.path_id, xy, 3) < 3) break;
        for (double& v : xy) v = clamp_coordinate(v);
        agg::span_gouraud_rgba<agg::rgba8> gen(colour(r.colour_a), colour(r.colour_b), colour(r.colour_c), xy[0],
                                               xy[1], xy[2], xy[3], xy[4], xy[5], std::isfinite(r.g1) ? r.g1 : 0);
        // The generator is itself the vertex source of its triangle, including the dilation from
        // g1, so it replaces the outline here.
        ras.add_path(gen);
        spans(ren, gen, r.anti_alias);
        break;
    }
    case KIND_IMAGE_AT:
    case KIND_IMAGE_QUAD:
        image_fill(r, outline, curve, mtx);
        break;
    case KIND_GRADIENT: {
        // Without a gradient or its table nothing is filled; there is no fallback to a solid
        // colour as in KIND_FILL.
        if (!r.gradient || !r.colour_table) break;
        ras.add_path(outline, r.path_id);
        agg::trans_affine inv = r.placement;
        inv *= mtx;
        inv.invert();
        ClampedTransform<agg::trans_affine> t{&inv};
        AffineInterpolator ip(t);
        GradientFunction f{r.gradient->kind, static_cast<Spread>(r.spread <= 2 ? r.spread : 0)};
        SpanGradient<AffineInterpolator> gen(ip, f, r.colour_table->pixels.data(), r.g1, r.g2);
        pixel_spans(gen, r.anti_alias, r.colour_table->opaque);
        break;
    }
    case KIND_TEXT_MONO:
    case KIND_TEXT_GRAY:
        render_text(r, ren);
        break;
    default:
        break;
    }
}

void Painter::image_fill(const ShapeRecord& r, Outline& outline, Curved& curve, const agg::trans_affine& mtx) {
    int32_t w = saturate_int(r.g1), h = saturate_int(r.g2);
    if (!r.image || w <= 0 || h <= 0) return;
    ImageSource src{r.image, w, h};
    std::vector<uint32_t> keyed;
    // An alpha of 0 in colour_a means no key colour. Otherwise the keying is done on a copy,
    // leaving the caller's image unchanged; keyed is declared outside this block because src
    // points into it until the function ends.
    if (r.colour_a.a != 0) {
        keyed.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        uint32_t key = static_cast<uint32_t>(r.colour_a.r) << 16 | r.colour_a.g << 8 | r.colour_a.b;
        copy_with_key(keyed.data(), r.image, static_cast<int64_t>(keyed.size()), key);
        src.pixels = keyed.data();
    }
    if (r.kind == KIND_IMAGE_AT) {
        // Tests the record's own transform, not mtx, which may hold the pen's half-pixel shift.
        // This path copies pixel for pixel and ignores the filter and anti-alias settings.
        if (r.transform.is_equal(agg::trans_affine(), 1e-14)) {
            // An image wholly outside the clip draws nothing; one that meets it lies
            // within its size of the clip, so AGG's sums of offset and size stay small.
            const int64_t dx = saturate_int(r.g3), dy = saturate_int(r.g4);
            // The sums are 64-bit, as an offset near the int limit plus the width would overflow.
            // With the clip starting at 0, dx = -50 and w = 50 give 0: the last column is -1, so
            // nothing shows.
            if (dx > ren.xmax() || dy > ren.ymax() || dx + w <= ren.xmin() || dy + h <= ren.ymin()) return;
            PixelSource from{src.pixels, w, h};
            ren.blend_from(from, nullptr, static_cast<int>(dx), static_cast<int>(dy), agg::cover_full);
            return;
        }
        if (r.image_filter > 1) return;
        ras.add_path(outline, r.path_id);
        agg::trans_affine inv = r.placement;
        inv *= mtx;
        inv.invert();
        ClampedTransform<agg::trans_affine> t{&inv};
        AffineInterpolator ip(t);
        if (r.image_filter == 0) {
            SpanImageNearest<AffineInterpolator> gen(src, ip);
            spans(ren, gen, r.anti_alias);
        } else {
            SpanImageBilinear<AffineInterpolator, agg::wrap_mode_reflect, true> gen(src, ip);
            // These colours arrive multiplied by their alpha; the plain renderer would apply the
            // alpha a second time.
            spans(premultiplied_ren, gen, r.anti_alias);
        }
        return;
    }
    double quad[8];
    if (first_vertices(curve, r.path_id, quad, 4) < 4) return;
    // Moves the mapping, not the drawn outline, by half a pixel: a corner at 10 becomes 9.5, so
    // pixel 10 reads the image half a pixel in from the corner, at its centre.
    for (double& v : quad) v -= 0.5;
    double rect[8] = {0, 0, static_cast<double>(w), 0, static_cast<double>(w), static_cast<double>(h),
                      0, static_cast<double>(h)};
    agg::trans_perspective persp;
    // Maps straight from target to image, so no inversion follows. The four vertices must run in
    // the order of rect: top left, top right, bottom right, bottom left. A degenerate quad yields
    // false and draws nothing.
    if (!persp.quad_to_quad(quad, rect) || r.image_filter > 1) return;
    ras.add_path(outline, r.path_id);
    ClampedTransform<agg::trans_perspective> t{&persp};
    PerspectiveInterpolator ip(t);
    if (r.image_filter == 0) {
        SpanImageNearest<PerspectiveInterpolator> gen(src, ip);
        spans(ren, gen, r.anti_alias);
    } else {
        SpanImageBilinear<PerspectiveInterpolator, agg::wrap_mode_reflect, true> gen(src, ip);
        spans(premultiplied_ren, gen, r.anti_alias);
    }
}

// Both arrow ends are found on the outline's first and last vertices.
void add_arrows(Rasterizer& ras, Outline& outline, unsigned path_id, const ShapeRecord& r, double sw) {
    agg::vcgen_markers_term ends;
    outline.rewind(path_id);
    double x, y;
    unsigned cmd;
    while (!agg::is_stop(cmd = outline.vertex(&x, &y))) ends.add_vertex(x, y, cmd);
    ArrowShapes shapes(r.arrow_head, r.arrow_tail, sw);
    agg::conv_marker<agg::vcgen_markers_term, ArrowShapes> markers(ends, shapes);
    // Added to the cells already there, so the caller's one solid call paints line and arrows
    // together and a translucent pen does not darken where they overlap.
    ras.add_path(markers);
}

void Painter::outline(const ShapeRecord& r, Outline& outline, Curved& curve, double sw, double scale) {
    // A stroke's outline can overlap itself, and the even-odd rule a record may have set for its
    // fill would leave holes there.
    ras.filling_rule(agg::fill_non_zero);
    if (r.pen_on) {
        if (sw > 1.0) curve.angle_tolerance(0.2);
        if (r.pen_image && r.pen_image_width > 0 && r.pen_image_height > 0) {
            PatternFilterBilinear filter;
            agg::line_image_pattern<PatternFilterBilinear> pattern(filter);
            pattern.create(PatternSource{ImageSource{r.pen_image, r.pen_image_width, r.pen_image_height}});
            agg::renderer_outline_image<PlainRenderer, agg::line_image_pattern<PatternFilterBilinear>> image_line(
                ren, pattern);
            image_line.scale_x(1.0);
            image_line.clip_box(ren.xmin(), ren.ymin(), ren.xmax(), ren.ymax());
            agg::rasterizer_outline_aa<decltype(image_line), agg::line_coord_sat> line_ras(image_line);
            // Draws directly through ren and bypasses the rasterizer, so the solid call below
            // finds only the arrows, if there are any.
            line_ras.add_path(outline, r.path_id);
        } else {
            agg::conv_stroke<Outline> stroke(outline);
            stroke.width(sw);
            stroke.miter_limit(4.0);
            stroke.line_join(join_of(r.line_join));
            stroke.line_cap(cap_of(r.line_cap));
            stroke.inner_join(agg::inner_round);
            stroke.approximation_scale(curve.approximation_scale());
            // The stroke makes new vertices for joins and caps, so its output is limited again,
            // apart from the limit on the outline.
            VertexLimit<agg::conv_stroke<Outline>> limited(stroke);
            ras.add_path(limited, r.path_id);
        }
        if (r.arrow_head > 0 || r.arrow_tail > 0) add_arrows(ras, outline, r.path_id, r, sw);
        solid(colour(r.pen_colour), r.anti_alias);
    }
    if (r.pattern_on && r.dash && !r.dash->empty()) {
        const std::vector<double>& d = *r.dash;
        double count = std::trunc(d[0]);
        agg::conv_dash<Outline> dash(outline);
        dash.remove_all_dashes();
        double period = 0;
        // d[0] counts the lengths that follow as on, off pairs. With {4, 10, 5, 2, 5} and scale 2
        // the dashes are 20 on, 10 off, 4 on, 10 off, a period of 44. Negative or NaN lengths
        // count as 0, and an infinite one abandons the dashes after the pen line is already drawn.
        for (size_t i = 1; i + 1 < d.size() && static_cast<double>(i) < count; i += 2) {
            double on = d[i] > 0 ? d[i] * scale : 0, off = d[i + 1] > 0 ? d[i + 1] * scale : 0;
            if (!std::isfinite(on) || !std::isfinite(off)) return;
            dash.add_dash(on, off);
            period += on + off;
        }
        // AGG's dasher cannot leave a pattern of (near) zero length.
        if (!(period >= 0.25)) return;
        agg::conv_stroke<agg::conv_dash<Outline>> stroke(dash);
        stroke.width(sw);
        stroke.miter_limit(4.0);
        stroke.line_join(join_of(r.pattern_join));
        stroke.line_cap(cap_of(r.pattern_cap));
        VertexLimit<agg::conv_stroke<agg::conv_dash<Outline>>> limited(stroke);
        // Clears the pen's line and arrows so that only the dashes take the pattern colour.
        ras.reset();
        ras.add_path(limited, r.path_id);
        solid(colour(r.pattern_colour), r.anti_alias);
    }
}

}  // namespace

// Returns the number of records, also when the target is empty and nothing is painted. The Painter
// is made anew for each call, so a clip does not carry over to the next drawing.
int32_t draw_render(DrawContext& dc) {
    if (dc.pixels.width <= 0 || dc.pixels.height <= 0) return static_cast<int32_t>(dc.records.size());
    Painter painter(dc);
    for (size_t i = 0; i < dc.records.size(); ++i) {
        // A long drawing answers Escape and Ctrl+C between its shapes.
        poll_console();
        // A record's vertices end where the next record's begin. With path ids 0, 12, 12 and 20
        // vertices in all, the first owns 0 to 11, the second none and the third 12 to 19.
        const unsigned end = i + 1 < dc.records.size() ? dc.records[i + 1].path_id : dc.path.total_vertices();
        painter.paint(dc.records[i], dc.records[i].path_id < end);
    }
    return static_cast<int32_t>(dc.records.size());
}

}  // namespace draw
