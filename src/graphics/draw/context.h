// The drawing context of one DRAW run: the drawing state, and the shapes
// recorded so far, each with a snapshot of the state and its outline in one
// shared path store. Nothing is painted until draw_render.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "graphics/draw/agg.h"
#include "graphics/draw/gradient.h"
#include "graphics/draw/pixel_target.h"

namespace draw {

// Here a is opacity, 255 for a solid colour; image pixels and gradient stops hold the reverse, 255
// minus it.
struct Rgba {
    uint8_t r, g, b, a;
};

struct DrawTarget {
    int32_t width, height;
    uint32_t pen_colour;     // 0xRRGGBB
    uint32_t second_colour;  // 0xRRGGBB
};

// Numbers 0, 1 and 5 have to stay equal to the FillKind values below, since dc_begin_record copies
// a fill kind straight into a record's kind.
enum ShapeKind : uint32_t {
    KIND_OUTLINE, KIND_FILL, KIND_GOURAUD, KIND_IMAGE_AT, KIND_IMAGE_QUAD, KIND_GRADIENT,
    KIND_TEXT_MONO, KIND_TEXT_GRAY, KIND_CLIP,
};
enum FillKind : uint32_t { FILL_NONE = 0, FILL_SOLID = 1, FILL_GRADIENT = 5 };
// The order matches the words anti-aliased, vectorial and aliased in the dialect, whose offset is
// used as the mode.
enum TextMode : int32_t { TEXT_ANTI_ALIASED, TEXT_VECTORIAL, TEXT_ALIASED };
// Indexes into font_style; its two remaining bytes are not named here.
enum FontStyle { STYLE_BOLD, STYLE_ITALIC, STYLE_UNDERLINE };

// A gradient's colours as image pixels (T = 255 - alpha), ready to store,
// and the stops they were made from: the next gradient of the same stops
// shares the table instead of building it again.
struct ColourTable {
    std::array<uint32_t, 256> pixels;
    // True when all 256 colours had alpha 255; a single translucent entry makes it false.
    bool opaque;
    std::vector<uint8_t> stops;
};

// One shape as it will be painted. Its pointers own nothing: the images belong to the caller, the
// other targets to the DrawContext, and both have to outlive the painting.
struct ShapeRecord {
    // Index of the outline's first vertex in DrawContext::path; the outline runs from there to the
    // next stop command or the end.
    uint32_t path_id = 0;
    Rgba pen_colour{255, 255, 255, 0};
    Rgba fill_colour{}, pattern_colour{};
    // The corner colours of a triangle; for the two image kinds colour_a is the key colour
    // instead.
    Rgba colour_a{}, colour_b{}, colour_c{};
    const uint32_t* image = nullptr;
    const uint32_t* pen_image = nullptr;
    const uint32_t* fill_image = nullptr;
    int32_t pen_image_width = 0, pen_image_height = 0, fill_image_width = 0, fill_image_height = 0;
    // The transform is the user transformation at the moment the record began, so changing it
    // while vertices are still being added has no effect on the shape.
    agg::trans_affine placement, transform;
    // Meaning depends on kind: gradient begin and end by default, g1 the dilation of a triangle,
    // g1 and g2 an image's size, g3 and g4 the position for KIND_IMAGE_AT, g1 and g2 a text's
    // position, all four the corners of a clip box.
    double g1 = 0, g2 = 0, g3 = 0, g4 = 0;
    uint32_t image_filter = 1;
    bool pen_on = true;
    uint32_t kind = KIND_OUTLINE;
    uint32_t fill_rule = 0;
    bool pattern_on = false;
    const std::vector<double>* dash = nullptr;
    bool anti_alias = true;
    int32_t arrow_head = 0, arrow_tail = 0;
    const GradientFunction* gradient = nullptr;
    uint32_t spread = 0;
    const ColourTable* colour_table = nullptr;
    // These defaults differ from the zeros in DrawState. dc_begin_record overwrites them, so they
    // last only in a record made without it, as in dc_clip.
    uint32_t line_join = 2, line_cap = 2, pattern_join = 2, pattern_cap = 0;
    double line_width = 1.0;
    const std::string* text = nullptr;
    const std::string* font_name = nullptr;
    double font_size = 12.0;
    uint8_t font_style[5] = {};
};

// The settings for shapes still to come. A new field that shapes depend on also has to be copied
// in dc_begin_record, and dc_reset_state returns it to its default here.
struct DrawState {
    const ColourTable* colour_table = nullptr;
    uint32_t spread = 0;
    const std::string* font_name = nullptr;
    double font_size = 12.0;
    uint8_t font_style[5] = {};
    const uint32_t* pen_image = nullptr;
    const uint32_t* fill_image = nullptr;
    int32_t pen_image_width = 0, pen_image_height = 0, fill_image_width = 0, fill_image_height = 0;
    double gradient_begin = 0, gradient_end = 0;
    double line_width = 1.0;
    // dc_reset_state replaces the first two with the target's colours at full opacity, and the
    // constructor calls it, so a new context does not start with these zeros.
    Rgba pen_colour{}, fill_colour{}, pattern_colour{0, 0, 0, 255};
    uint32_t fill_kind = FILL_NONE;
    bool pen_on = true, pattern_on = false, anti_alias = true;
    const std::vector<double>* dash = nullptr;
    uint32_t image_filter = 1;
    int32_t arrow_head = 0, arrow_tail = 0;
    uint32_t fill_rule = 0;
    uint32_t line_cap = 0, line_join = 0, pattern_cap = 0, pattern_join = 0;
};

// Copying is deleted below because the object points into itself: state.font_name at default_font
// and gradient at an entry of gradients. A copy would keep pointing into the original.
struct DrawContext {
    PixelTarget pixels;
    DrawTarget target;
    // One value for the whole context and not part of a record, so the last one set before
    // painting is the one left in force.
    double gamma = 1.0;
    // A deque because callers go on using the reference from dc_begin_record, which must survive
    // later appends.
    std::deque<ShapeRecord> records;
    agg::path_storage path;
    // The user transformation changes with dc_rotate and its kin; gradient_placement keeps the
    // last gradient's position and goes into the records begun after it.
    agg::trans_affine user, image_placement, gradient_placement;
    std::vector<agg::trans_affine> matrix_stack;
    GradientFunction gradients[6];
    // Null until the first gradient with a known kind is set; dc_reset_state leaves it alone.
    const GradientFunction* gradient = nullptr;
    DrawState state;
    // What the records point at, owned here for the context's life.
    std::deque<std::vector<double>> dash_arrays;
    std::deque<ColourTable> colour_tables;
    std::deque<std::string> texts;
    std::string default_font = "arial";

    DrawContext(const DrawTarget& t, const PixelTarget& p);
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;
};

void dc_reset_state(DrawContext& dc);
ShapeRecord& dc_begin_record(DrawContext& dc);
ShapeRecord& dc_current_record(DrawContext& dc);

void dc_line(DrawContext& dc, double x1, double y1, double x2, double y2);
void dc_ellipse(DrawContext& dc, double cx, double cy, double rx, double ry);
void dc_arc(DrawContext& dc, double cx, double cy, double rx, double ry, double start, double sweep, bool closed);
void dc_box(DrawContext& dc, double x1, double y1, double x2, double y2);
void dc_round_box(DrawContext& dc, double x1, double y1, double x2, double y2, double r);
void dc_move_to(DrawContext& dc, double x, double y);
void dc_line_to(DrawContext& dc, double x, double y);
void dc_close(DrawContext& dc);
void dc_curve3(DrawContext& dc, double x1, double y1, double cx, double cy, double x2, double y2);
void dc_curve4(DrawContext& dc, double x1, double y1, double c1x, double c1y, double c2x, double c2y, double x2,
               double y2);
void dc_spline(DrawContext& dc, double segments, bool closed);
// `third_alpha` -1 marks a triangle given without colours: a flat fill.
void dc_triangle(DrawContext& dc, const double* xy, Rgba a, Rgba b, Rgba c, int32_t third_alpha, double dilation);
void dc_image_at(DrawContext& dc, const uint32_t* pixels, double x, double y, int32_t w, int32_t h, bool border,
                 Rgba key);
void dc_image_in_quad(DrawContext& dc, const uint32_t* pixels, int32_t w, int32_t h, bool border, Rgba key);
// `path` holds x, y pairs; `count` is the number of coordinates.
void dc_text(DrawContext& dc, double x, double y, int32_t mode, const std::string& text, const double* path,
             uint32_t count, bool closed, double base_length);
void dc_clip(DrawContext& dc, double x1, double y1, double x2, double y2);

// Continue the path of the record begun last; call dc_begin_record before the first of them.
void dc_shape_move(DrawContext& dc, bool relative, double x, double y);
void dc_shape_line(DrawContext& dc, bool relative, double x, double y);
void dc_shape_hline(DrawContext& dc, bool relative, double x);
void dc_shape_vline(DrawContext& dc, bool relative, double y);
void dc_shape_qcurve(DrawContext& dc, bool relative, double cx, double cy, double x, double y);
void dc_shape_qcurv(DrawContext& dc, bool relative, double x, double y);
void dc_shape_curve(DrawContext& dc, bool relative, double c1x, double c1y, double c2x, double c2y, double x,
                    double y);
void dc_shape_curv(DrawContext& dc, bool relative, double c2x, double c2y, double x, double y);
void dc_shape_arc(DrawContext& dc, bool relative, double rx, double ry, double angle, bool large, bool sweep,
                  double x, double y);

void dc_pen(DrawContext& dc, Rgba c, const uint32_t* image, int32_t w, int32_t h);
void dc_fill_pen(DrawContext& dc, Rgba c, const uint32_t* image, int32_t w, int32_t h);
void dc_pattern_colour(DrawContext& dc, Rgba c);
// `stops`: count n, then n * 4 bytes red, green, blue, transparency.
void dc_fill_gradient(DrawContext& dc, uint32_t kind, double x, double y, double begin, double end, double angle,
                      double scale_x, double scale_y, const uint8_t* stops, uint32_t spread);
void dc_line_pattern(DrawContext& dc, const double* values, uint32_t count);
void dc_line_width(DrawContext& dc, double w);
void dc_gamma(DrawContext& dc, double g);
void dc_anti_alias(DrawContext& dc, bool on);
void dc_image_filter(DrawContext& dc, uint32_t mode);
void dc_arrow(DrawContext& dc, int32_t head, int32_t tail);
void dc_fill_rule(DrawContext& dc, uint32_t rule);
void dc_line_cap(DrawContext& dc, uint32_t cap);
void dc_line_join(DrawContext& dc, uint32_t join);
void dc_pattern_join(DrawContext& dc, uint32_t join);
void dc_font(DrawContext& dc, const std::string& name, double size, bool bold, bool italic, bool underline);

void dc_rotate(DrawContext& dc, double a);
void dc_translate(DrawContext& dc, double x, double y);
void dc_scale(DrawContext& dc, double x, double y);
void dc_skew(DrawContext& dc, double ax, double ay);
// Turns and scales about (cx, cy), then shifts by (tx, ty).
void dc_transform(DrawContext& dc, double a, double cx, double cy, double sx, double sy, double tx, double ty);
void dc_matrix(DrawContext& dc, const double* m);
void dc_reset_matrix(DrawContext& dc);
void dc_invert_matrix(DrawContext& dc);
// Push answers the new depth, pop the depth that remains or -1 when there was nothing to take.
int32_t dc_push_matrix(DrawContext& dc);
int32_t dc_pop_matrix(DrawContext& dc);

// Paints every record into the target; answers the number of records.
int32_t draw_render(DrawContext& dc);

}  // namespace draw
