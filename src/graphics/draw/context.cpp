/*
 * Records shapes for a later painting pass: a shape function begins a ShapeRecord, which copies
 * the current state, and adds the outline's vertices to one path storage shared by all records.
 * Setters change the current state, so they have to come before the shape they are meant for. The
 * current transformation is copied beside the vertices, which stay in the coordinates they were
 * given in. Records hold plain pointers to dash arrays, colour tables and strings, so these are
 * appended to deques of the context, where growth at the end does not move them.
 */
#include "graphics/draw/context.h"

#include <algorithm>
#include <cmath>

#include "graphics/draw/text.h"

namespace draw {

namespace {

constexpr double PI = 3.14159265358979323846;
// Rounded corners are flattened by a vertex count that grows with the
// radius; a bound keeps absurd radii finite.
constexpr double MAX_CORNER_RADIUS = 16777216.0;
constexpr double MAX_SPLINE_SEGMENTS = 1000.0;

// 0xFF8000 gives red 255, green 128, blue 0; the casts drop whatever lies above each byte, so bits
// 24 to 31 are ignored.
Rgba rgb_of(uint32_t rgb, uint8_t a) {
    return Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), a};
}

// T is applied to coordinates before the current transformation.
void apply_first(DrawContext& dc, const agg::trans_affine& t) {
    // In AGG, m *= n applies m first and n second. With a user translation by 10 and t a scaling
    // by 2, x = 3 becomes 6 and then 16; the other order would give 26.
    agg::trans_affine m = t;
    m *= dc.user;
    dc.user = m;
}

double radians(double degrees) { return degrees * PI / 180.0; }

}  // namespace

DrawContext::DrawContext(const DrawTarget& t, const PixelTarget& p) : pixels(p), target(t) {
    const GradientKind kinds[6] = {GRADIENT_RADIAL, GRADIENT_DIAMOND, GRADIENT_LINEAR,
                                   GRADIENT_DIAGONAL, GRADIENT_CUBIC, GRADIENT_CONIC};
    // dc_fill_gradient finds an entry by its kind, not by its index, so the order here is free.
    for (int i = 0; i < 6; ++i) gradients[i] = GradientFunction{kinds[i], SPREAD_NORMAL};
    dc_reset_state(*this);
}

// The gradient range and spread survive a reset, because they are saved before the whole state is
// overwritten. The transformation, the chosen gradient and the recorded shapes are not touched.
void dc_reset_state(DrawContext& dc) {
    DrawState& s = dc.state;
    uint32_t spread = s.spread;
    double begin = s.gradient_begin, end = s.gradient_end;
    s = DrawState{};
    s.spread = spread;
    s.gradient_begin = begin;
    s.gradient_end = end;
    s.font_name = &dc.default_font;
    s.pen_colour = rgb_of(dc.target.pen_colour, 255);
    s.fill_colour = rgb_of(dc.target.second_colour, 255);
    dc.gamma = 1.0;
}

// The reference stays valid while later records are appended, since a deque does not move its
// elements then. Fields special to one kind, such as image, text and colour_a, keep their defaults
// until the caller sets them.
ShapeRecord& dc_begin_record(DrawContext& dc) {
    const DrawState& s = dc.state;
    ShapeRecord& r = dc.records.emplace_back();
    // Has to come before any vertex of the shape: it ends the previous path with a stop command
    // and answers the index where the new one starts.
    r.path_id = dc.path.start_new_path();
    r.pen_colour = s.pen_colour;
    r.fill_colour = s.fill_colour;
    r.pattern_colour = s.pattern_colour;
    r.pen_image = s.pen_image;
    r.pen_image_width = s.pen_image_width;
    r.pen_image_height = s.pen_image_height;
    r.fill_image = s.fill_image;
    r.fill_image_width = s.fill_image_width;
    r.fill_image_height = s.fill_image_height;
    r.placement = dc.gradient_placement;
    r.transform = dc.user;
    r.gradient = dc.gradient;
    r.spread = s.spread;
    r.colour_table = s.colour_table;
    r.g1 = s.gradient_begin;
    r.g2 = s.gradient_end;
    r.image_filter = s.image_filter;
    r.pen_on = s.pen_on;
    // Works without a conversion because FILL_NONE, FILL_SOLID and FILL_GRADIENT have the same
    // numbers, 0, 1 and 5, as KIND_OUTLINE, KIND_FILL and KIND_GRADIENT.
    r.kind = s.fill_kind;
    r.fill_rule = s.fill_rule;
    r.pattern_on = s.pattern_on;
    r.dash = s.dash;
    r.anti_alias = s.anti_alias;
    r.arrow_head = s.arrow_head;
    r.arrow_tail = s.arrow_tail;
    r.line_join = s.line_join;
    r.line_cap = s.line_cap;
    r.pattern_join = s.pattern_join;
    r.pattern_cap = s.pattern_cap;
    r.line_width = s.line_width;
    return r;
}

// Lets dc_spline and dc_image_in_quad rework the shape just recorded; the test keeps back() from
// being called on an empty deque.
ShapeRecord& dc_current_record(DrawContext& dc) {
    if (dc.records.empty()) return dc_begin_record(dc);
    return dc.records.back();
}

void dc_line(DrawContext& dc, double x1, double y1, double x2, double y2) {
    dc_begin_record(dc);
    dc.path.move_to(x1, y1);
    dc.path.line_to(x2, y2);
}

void dc_ellipse(DrawContext& dc, double cx, double cy, double rx, double ry) {
    dc_begin_record(dc);
    agg::bezier_arc arc(cx, cy, rx, ry, 0, 2 * PI);
    dc.path.concat_path(arc);
    dc.path.close_polygon();
}

void dc_arc(DrawContext& dc, double cx, double cy, double rx, double ry, double start, double sweep, bool closed) {
    dc_begin_record(dc);
    agg::bezier_arc arc(cx, cy, rx, ry, radians(start), radians(sweep));
    dc.path.concat_path(arc);
    // A closed arc is a pie slice: centre (50, 50), radii 20, start 0 and sweep 90 run from (70,
    // 50) to (50, 70), then to the centre and back. A full turn gets no radii.
    if (closed && sweep < 360) {
        dc.path.line_to(cx, cy);
        dc.path.close_polygon();
    }
}

void dc_box(DrawContext& dc, double x1, double y1, double x2, double y2) {
    dc_begin_record(dc);
    dc.path.move_to(x1, y1);
    dc.path.line_to(x2, y1);
    dc.path.line_to(x2, y2);
    dc.path.line_to(x1, y2);
    dc.path.close_polygon();
}

void dc_round_box(DrawContext& dc, double x1, double y1, double x2, double y2, double r) {
    dc_begin_record(dc);
    // NaN is the one value unequal to itself. It has to go before fmin, which ignores a NaN
    // operand and would answer the maximum radius.
    if (!(r == r)) r = 0;
    r = std::fmin(std::fabs(r), MAX_CORNER_RADIUS);
    agg::rounded_rect rr(x1, y1, x2, y2, r);
    // Shrinks the radius until the corners fit: 30 in a box of 100 by 40 becomes 20.
    rr.normalize_radius();
    dc.path.concat_path(rr);
}

// Begins the record that dc_line_to and dc_close then extend; they add to the end of the shared
// storage, so no other shape may be started in between.
void dc_move_to(DrawContext& dc, double x, double y) {
    dc_begin_record(dc);
    dc.path.move_to(x, y);
}

void dc_line_to(DrawContext& dc, double x, double y) { dc.path.line_to(x, y); }

void dc_close(DrawContext& dc) { dc.path.close_polygon(); }

void dc_curve3(DrawContext& dc, double x1, double y1, double cx, double cy, double x2, double y2) {
    dc_begin_record(dc);
    dc.path.move_to(x1, y1);
    dc.path.curve3(cx, cy, x2, y2);
}

void dc_curve4(DrawContext& dc, double x1, double y1, double c1x, double c1y, double c2x, double c2y, double x2,
               double y2) {
    dc_begin_record(dc);
    dc.path.move_to(x1, y1);
    dc.path.curve4(c1x, c1y, c2x, c2y, x2, y2);
}

// Replaces the current record's control points by the curve through them. The old vertices stay in
// the storage, but path_id no longer leads to them.
void dc_spline(DrawContext& dc, double segments, bool closed) {
    ShapeRecord& r = dc_current_record(dc);
    // Has to come before the copy below, since the close flag in the copied path is what makes the
    // spline a closed one.
    if (closed) dc.path.close_polygon();
    // Written as a negation so that NaN also becomes 1.
    if (!(segments >= 1)) segments = 1;
    if (segments > MAX_SPLINE_SEGMENTS) segments = MAX_SPLINE_SEGMENTS;
    agg::path_storage polyline;
    polyline.concat_path(dc.path, r.path_id);
    agg::conv_bspline<agg::path_storage> spline(polyline);
    // AGG places the control points one unit apart, so 10 segments give a step of 0.1 and ten
    // pieces between neighbouring points.
    spline.interpolation_step(1.0 / segments);
    r.path_id = dc.path.start_new_path();
    dc.path.concat_path(spline);
}

void dc_triangle(DrawContext& dc, const double* xy, Rgba a, Rgba b, Rgba c, int32_t third_alpha, double dilation) {
    ShapeRecord& r = dc_begin_record(dc);
    // The alpha comes as an int32_t because -1 needs a value of its own: as a byte it would be
    // 255, a valid alpha.
    if (third_alpha == -1) {
        r.kind = KIND_FILL;
    } else {
        r.kind = KIND_GOURAUD;
        c.a = static_cast<uint8_t>(third_alpha);
    }
    r.colour_a = a;
    r.colour_b = b;
    r.colour_c = c;
    r.g1 = dilation;
    dc.path.move_to(xy[0], xy[1]);
    dc.path.line_to(xy[2], xy[3]);
    dc.path.line_to(xy[4], xy[5]);
    dc.path.close_polygon();
}

void dc_image_at(DrawContext& dc, const uint32_t* pixels, double x, double y, int32_t w, int32_t h, bool border,
                 Rgba key) {
    dc.image_placement = agg::trans_affine_translation(x, y);
    ShapeRecord& r = dc_begin_record(dc);
    dc.path.move_to(x, y);
    dc.path.line_to(x + w, y);
    dc.path.line_to(x + w, y + h);
    dc.path.line_to(x, y + h);
    dc.path.close_polygon();
    r.kind = KIND_IMAGE_AT;
    r.image = pixels;
    r.g1 = w;
    r.g2 = h;
    r.g3 = x;
    r.g4 = y;
    // Overwrites the gradient placement that dc_begin_record copied; g1 and g2 likewise held the
    // gradient range until here.
    r.placement = dc.image_placement;
    // Switches the outline off for this record only; the state keeps its pen for the next shape.
    if (!border) r.pen_on = r.pattern_on = false;
    r.colour_a = key;
}

void dc_image_in_quad(DrawContext& dc, const uint32_t* pixels, int32_t w, int32_t h, bool border, Rgba key) {
    ShapeRecord& r = dc_current_record(dc);
    r.kind = KIND_IMAGE_QUAD;
    r.image = pixels;
    r.g1 = w;
    r.g2 = h;
    if (!border) r.pen_on = r.pattern_on = false;
    r.colour_a = key;
    dc.path.close_polygon();
}

void dc_text(DrawContext& dc, double x, double y, int32_t mode, const std::string& text, const double* path,
             uint32_t count, bool closed, double base_length) {
    if (mode == TEXT_VECTORIAL) {
        add_text_outlines(dc, x, y, text, path, count, closed, base_length);
        return;
    }
    if (mode != TEXT_ANTI_ALIASED && mode != TEXT_ALIASED) return;
    ShapeRecord& r = dc_begin_record(dc);
    r.kind = mode == TEXT_ANTI_ALIASED ? KIND_TEXT_GRAY : KIND_TEXT_MONO;
    r.g1 = x;
    r.g2 = y;
    // The caller's string may be gone by the time the record is painted, so the record points at a
    // copy.
    dc.texts.push_back(text);
    r.text = &dc.texts.back();
    r.font_name = dc.state.font_name;
    r.font_size = dc.state.font_size;
    for (int i = 0; i < 5; ++i) r.font_style[i] = dc.state.font_style[i];
}

// Bypasses dc_begin_record, so the record has default settings and an identity transform whatever
// the current transformation is.
void dc_clip(DrawContext& dc, double x1, double y1, double x2, double y2) {
    ShapeRecord& r = dc.records.emplace_back();
    // No outline: its path is empty, at the path storage's end.
    r.path_id = dc.path.total_vertices();
    r.kind = KIND_CLIP;
    r.g1 = x1;
    r.g2 = y1;
    r.g3 = x2;
    r.g4 = y2;
}

// The dc_shape functions add vertices but begin no record, so the caller does that first. A
// relative point counts from the last vertex; right after a new path there is none, and the point
// is taken as it stands.
void dc_shape_move(DrawContext& dc, bool relative, double x, double y) {
    if (relative) dc.path.move_rel(x, y);
    else dc.path.move_to(x, y);
}
void dc_shape_line(DrawContext& dc, bool relative, double x, double y) {
    if (relative) dc.path.line_rel(x, y);
    else dc.path.line_to(x, y);
}
void dc_shape_hline(DrawContext& dc, bool relative, double x) {
    if (relative) dc.path.hline_rel(x);
    else dc.path.hline_to(x);
}
void dc_shape_vline(DrawContext& dc, bool relative, double y) {
    if (relative) dc.path.vline_rel(y);
    else dc.path.vline_to(y);
}
void dc_shape_qcurve(DrawContext& dc, bool relative, double cx, double cy, double x, double y) {
    if (relative) dc.path.curve3_rel(cx, cy, x, y);
    else dc.path.curve3(cx, cy, x, y);
}
// AGG mirrors the previous curve's control point: after control (10, 0) and end (20, 10), the new
// control is (30, 20). Without a curve before it, the current point serves as control.
void dc_shape_qcurv(DrawContext& dc, bool relative, double x, double y) {
    if (relative) dc.path.curve3_rel(x, y);
    else dc.path.curve3(x, y);
}
void dc_shape_curve(DrawContext& dc, bool relative, double c1x, double c1y, double c2x, double c2y, double x,
                    double y) {
    if (relative) dc.path.curve4_rel(c1x, c1y, c2x, c2y, x, y);
    else dc.path.curve4(c1x, c1y, c2x, c2y, x, y);
}
void dc_shape_curv(DrawContext& dc, bool relative, double c2x, double c2y, double x, double y) {
    if (relative) dc.path.curve4_rel(c2x, c2y, x, y);
    else dc.path.curve4(c2x, c2y, x, y);
}
void dc_shape_arc(DrawContext& dc, bool relative, double rx, double ry, double angle, bool large, bool sweep,
                  double x, double y) {
    if (relative) dc.path.arc_rel(rx, ry, radians(angle), large, sweep, x, y);
    else dc.path.arc_to(rx, ry, radians(angle), large, sweep, x, y);
}

// Alpha 0 turns the pen off but leaves the old red, green and blue; the image is replaced on every
// call.
void dc_pen(DrawContext& dc, Rgba c, const uint32_t* image, int32_t w, int32_t h) {
    DrawState& s = dc.state;
    s.pen_colour.a = c.a;
    if (c.a != 0) {
        s.pen_on = true;
        s.pen_colour.r = c.r;
        s.pen_colour.g = c.g;
        s.pen_colour.b = c.b;
    } else {
        s.pen_on = false;
    }
    s.pen_image = image;
    s.pen_image_width = image ? w : 0;
    s.pen_image_height = image ? h : 0;
}

void dc_fill_pen(DrawContext& dc, Rgba c, const uint32_t* image, int32_t w, int32_t h) {
    DrawState& s = dc.state;
    s.fill_colour = c;
    s.fill_image = image;
    s.fill_image_width = image ? w : 0;
    s.fill_image_height = image ? h : 0;
    s.fill_kind = c.a != 0 ? FILL_SOLID : FILL_NONE;
}

void dc_pattern_colour(DrawContext& dc, Rgba c) {
    DrawState& s = dc.state;
    s.pattern_colour.a = c.a;
    if (c.a != 0) {
        s.pattern_on = true;
        s.pattern_colour.r = c.r;
        s.pattern_colour.g = c.g;
        s.pattern_colour.b = c.b;
    } else {
        s.pattern_on = false;
    }
}

void dc_fill_gradient(DrawContext& dc, uint32_t kind, double x, double y, double begin, double end, double angle,
                      double scale_x, double scale_y, const uint8_t* stops, uint32_t spread) {
    DrawState& s = dc.state;
    s.gradient_begin = begin;
    s.gradient_end = end;
    s.fill_kind = FILL_GRADIENT;
    s.spread = spread;
    // Scales, then turns, then moves: with scale 2, angle 90 and position (100, 50), the point
    // (10, 0) goes to (20, 0), (0, 20) and at last (100, 70).
    agg::trans_affine m = agg::trans_affine_scaling(scale_x, scale_y);
    m *= agg::trans_affine_rotation(radians(angle));
    m *= agg::trans_affine_translation(x, y);
    dc.gradient_placement = m;
    // Follows the order of ARG_RADIAL to ARG_CUBIC in the dialect, whose offset arrives as kind. A
    // kind of 6 or more keeps the previous gradient.
    const GradientKind by_kind[6] = {GRADIENT_RADIAL, GRADIENT_CONIC, GRADIENT_DIAMOND,
                                     GRADIENT_LINEAR, GRADIENT_DIAGONAL, GRADIENT_CUBIC};
    if (kind < 6)
        for (GradientFunction& f : dc.gradients)
            if (f.kind == by_kind[kind]) dc.gradient = &f;
    const uint8_t* stops_end = stops + 1 + size_t{stops[0]} * 4;
    // Only the newest table is compared. Older ones are left unchanged because records may point
    // at them.
    if (!dc.colour_tables.empty() && std::equal(stops, stops_end, dc.colour_tables.back().stops.begin(),
                                                dc.colour_tables.back().stops.end())) {
        s.colour_table = &dc.colour_tables.back();
        return;
    }
    agg::rgba8 colours[256];
    build_colour_table(colours, stops + 1, stops[0]);
    ColourTable& table = dc.colour_tables.emplace_back();
    table.opaque = true;
    for (int k = 0; k < 256; ++k) {
        table.pixels[k] = make_pixel(colours[k].r, colours[k].g, colours[k].b, 255u - colours[k].a);
        table.opaque = table.opaque && colours[k].a == 255;
    }
    table.stops.assign(stops, stops_end);
    s.colour_table = &table;
}

void dc_line_pattern(DrawContext& dc, const double* values, uint32_t count) {
    dc.dash_arrays.emplace_back(values, values + count);
    dc.state.dash = &dc.dash_arrays.back();
}

// Zero, negative and NaN widths all fail the test and become 1.
void dc_line_width(DrawContext& dc, double w) { dc.state.line_width = w > 0 ? w : 1.0; }

void dc_gamma(DrawContext& dc, double g) {
    if (g > 0 && std::isfinite(g)) dc.gamma = g;
}

void dc_anti_alias(DrawContext& dc, bool on) { dc.state.anti_alias = on; }
void dc_image_filter(DrawContext& dc, uint32_t mode) { dc.state.image_filter = mode; }
void dc_arrow(DrawContext& dc, int32_t head, int32_t tail) {
    dc.state.arrow_head = head;
    dc.state.arrow_tail = tail;
}
void dc_fill_rule(DrawContext& dc, uint32_t rule) { dc.state.fill_rule = rule; }
void dc_line_cap(DrawContext& dc, uint32_t cap) { dc.state.line_cap = cap; }
void dc_line_join(DrawContext& dc, uint32_t join) { dc.state.line_join = join; }
void dc_pattern_join(DrawContext& dc, uint32_t join) { dc.state.pattern_join = join; }

void dc_font(DrawContext& dc, const std::string& name, double size, bool bold, bool italic, bool underline) {
    dc.texts.push_back(name);
    dc.state.font_name = &dc.texts.back();
    dc.state.font_size = size;
    dc.state.font_style[STYLE_BOLD] = bold;
    dc.state.font_style[STYLE_ITALIC] = italic;
    dc.state.font_style[STYLE_UNDERLINE] = underline;
}

void dc_rotate(DrawContext& dc, double a) {
    // Takes off whole turns and keeps the sign: 765 becomes 45 and -450 becomes -90.
    if (std::isfinite(a)) a -= 360.0 * std::trunc(a / 360.0);
    apply_first(dc, agg::trans_affine_rotation(radians(a)));
}
void dc_translate(DrawContext& dc, double x, double y) { apply_first(dc, agg::trans_affine_translation(x, y)); }
void dc_scale(DrawContext& dc, double x, double y) { apply_first(dc, agg::trans_affine_scaling(x, y)); }
void dc_skew(DrawContext& dc, double ax, double ay) {
    // AGG's order is x scale, y shear, x shear, y scale, so the tangent of ax comes third: ax = 45
    // moves (0, 10) to (10, 10).
    apply_first(dc, agg::trans_affine(1, std::tan(radians(ay)), std::tan(radians(ax)), 1, 0, 0));
}
// The last call here acts first on a point: centre to origin, scale, rotate, move back and on.
// With a = 90, centre (10, 10), scale 2 and shift (5, 0), the point (15, 10) ends at (15, 20).
void dc_transform(DrawContext& dc, double a, double cx, double cy, double sx, double sy, double tx, double ty) {
    apply_first(dc, agg::trans_affine_translation(cx + tx, cy + ty));
    dc_rotate(dc, a);
    dc_scale(dc, sx, sy);
    dc_translate(dc, -cx, -cy);
}
void dc_matrix(DrawContext& dc, const double* m) {
    apply_first(dc, agg::trans_affine(m[0], m[1], m[2], m[3], m[4], m[5]));
}
void dc_reset_matrix(DrawContext& dc) { dc.user.reset(); }
void dc_invert_matrix(DrawContext& dc) { dc.user.invert(); }

int32_t dc_push_matrix(DrawContext& dc) {
    dc.matrix_stack.push_back(dc.user);
    return static_cast<int32_t>(dc.matrix_stack.size());
}
// Answers the depth left, or -1 on an empty stack, in which case the transformation stays as it
// is.
int32_t dc_pop_matrix(DrawContext& dc) {
    if (dc.matrix_stack.empty()) return -1;
    dc.user = dc.matrix_stack.back();
    dc.matrix_stack.pop_back();
    return static_cast<int32_t>(dc.matrix_stack.size());
}

}  // namespace draw
