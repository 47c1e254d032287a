/*
 * Turns changes in a window's face tree into pixels in two stages. mark_face_dirty adds a face's
 * visible area, at its present and last drawn place, to the record's dirty region. redraw_window
 * then walks the tree with render_face, copies the dirty region into the record's clip, blits that
 * and empties the dirty region. The pixel helpers below share each_pixel_rect, which turns logical
 * rectangles into pixel ones. Those that honour the clip read it from the record, so
 * set_window_clip has to run before them.
 */
#include "graphics/compositor.h"

#include <algorithm>
#include <cstring>

#include "boot_index.h"
#include "graphics/edges.h"
#include "graphics/face.h"
#include "graphics/text_layout.h"
#include "platform/window_backend.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

// Half-open: x + w and y + h lie just past the last column and row. region_each reports inclusive
// corners instead, so converting a span 0..9 adds 1 and gives w 10.
struct Rect {
    int32_t x, y, w, h;
    bool empty() const { return w < 1 || h < 1; }
};

// The far edges are summed in 64 bits, since x 2147483000 with w 1000 would overflow 32.
// Rectangles that only touch give the all-zero rectangle, so callers need test only empty().
Rect intersect(const Rect& a, const Rect& b) {
    const int64_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    const int64_t x2 = std::min(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t y2 = std::min(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    if (x2 <= x1 || y2 <= y1) return Rect{0, 0, 0, 0};
    return Rect{static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - x1),
                static_cast<int32_t>(y2 - y1)};
}

// The face's outer rectangle in window coordinates, at its current fields.
Rect face_rect(Record r, const Value& face) {
    Rect out{};
    face_screen_offset(face, out.x, out.y);
    face_window_size(r, face, out.w, out.h);
    return out;
}

// Takes the edge off both sides but never goes below 1 by 1: an outer width of 10 with an edge of
// 6 would be -2 and becomes 1.
Rect inner_of(const Value& face, const Rect& outer) {
    int32_t ex, ey;
    face_edge_size(face, ex, ey);
    Rect c{outer.x + ex, outer.y + ey, outer.w - 2 * ex, outer.h - 2 * ey};
    if (c.w < 1) c.w = 1;
    if (c.h < 1) c.h = 1;
    return c;
}

// Declared ahead because cut_pane and cut_covered call each other.
void cut_covered(Record r, const Value& f, Region* region, int32_t ox, int32_t oy, const Rect& clip,
                 bool siblings_cover, int depth);

// Cuts the faces of a pane out of the region; ox, oy is the inner origin of the face that owns the
// pane. A pane that is neither an object nor a block, such as a function, cuts nothing. from 0
// means the pane's own position; face_dirty_region passes i + 1, which is at least 1, to start
// after a given sibling.
void cut_pane(Record r, const Value& pane, Region* region, int32_t ox, int32_t oy, const Rect& clip,
              bool siblings_cover, int depth, uint32_t from = 0) {
    Value sub;
    if (pane.type == T_OBJECT) {
        if (face_check(pane, &sub)) cut_covered(r, sub, region, ox, oy, clip, siblings_cover, depth);
    } else if (pane.type == T_BLOCK) {
        const Series* s = series_of(pane);
        for (uint32_t i = from ? from : index_of(pane); i < s->tail && !region_empty(region); i++)
            if (face_check(*block_at(s, i), &sub)) cut_covered(r, sub, region, ox, oy, clip, siblings_cover, depth);
    }
}

// Removes from the region what this face hides. An opaque face, or any shown face with
// siblings_cover, takes out its whole rectangle within clip; otherwise only its children are
// tried, each cut down to this face's rectangle. The depth limit ends the recursion when panes
// contain each other.
void cut_covered(Record r, const Value& f, Region* region, int32_t ox, int32_t oy, const Rect& clip,
                 bool siblings_cover, int depth) {
    if (!face_shown(f) || depth > 4096) return;
    int32_t dx, dy;
    face_pair(face_field(f, FACE_OFFSET), dx, dy);
    Rect fr{face_coord(int64_t{ox} + dx), face_coord(int64_t{oy} + dy), 0, 0};
    face_window_size(r, f, fr.w, fr.h);
    if (!region_overlaps_rect(region, fr.x, fr.y, fr.w, fr.h)) return;
    const Rect c = intersect(clip, fr);
    if (c.empty()) return;
    // Children are clipped to this rectangle, so once it is cut out they could remove nothing
    // more.
    if (siblings_cover || face_is_opaque(f)) {
        region_subtract_rect(region, c.x, c.y, c.w, c.h);
        return;
    }
    int32_t ex, ey;
    face_edge_size(f, ex, ey);
    cut_pane(r, *face_field(f, FACE_PANE), region, face_coord(int64_t{fr.x} + ex), face_coord(int64_t{fr.y} + ey), c,
             siblings_cover, depth + 1);
}

// Calls f(px, py, pw, ph) for each pixel rectangle of the logical rectangle
// (cut by the record's clip with use_clip), inside an image w x h.
template <class F>
void each_pixel_rect(Record r, const Region* clip, const Rect& rect, int32_t iw, int32_t ih, F&& f) {
    // Both edges are scaled, not the origin and the width, so neighbouring rectangles meet without
    // a gap or overlap. At scale 1.5 the spans 0..10 and 10..20 become 0..7 and 7..13; scaling the
    // width alone would give 7 twice. A rectangle whose edges round to the same pixel is skipped.
    const double sx = rec_scale_x(r), sy = rec_scale_y(r);
    auto emit = [&](const Rect& l) {
        if (l.empty()) return;
        int32_t x1 = div_round(l.x, sx), x2 = div_round(l.x + l.w, sx);
        int32_t y1 = div_round(l.y, sy), y2 = div_round(l.y + l.h, sy);
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, iw);
        y2 = std::min(y2, ih);
        if (x2 > x1 && y2 > y1) f(x1, y1, x2 - x1, y2 - y1);
    };
    if (!clip) {
        emit(rect);
        return;
    }
    region_each(clip, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        emit(intersect(rect, Rect{x1, y1, x2 - x1 + 1, y2 - y1 + 1}));
    });
}

const Value& target_image(Record r, const Value* image) { return image ? *image : *rec(r, REC_IMAGE); }

bool usable_image(const Value& v) { return v.type == T_IMAGE && image_width(v) > 0 && image_height(v) > 0; }

}  // namespace

// Parts missing from a short tuple count as 0, so 255.128 gives 0xFF8000; a fourth part is
// ignored.
int32_t color_to_rgb(const Value& v) {
    if (v.type == T_NONE) return -1;
    if (v.type != T_TUPLE) return 0;
    const uint8_t n = tuple_length(v);
    const uint8_t* p = tuple_parts(v);
    return (n > 0 ? p[0] : 0) << 16 | (n > 1 ? p[1] : 0) << 8 | (n > 2 ? p[2] : 0);
}

// Starts with the face's outer rectangle, takes out its own opaque children unless keep_children
// is set, then climbs to the root. At each level the region is clipped to the parent's inner
// rectangle and loses what later siblings cover, since they are drawn on top. siblings_cover
// applies only to those siblings, not to the face's own children.
void face_dirty_region(Record r, const Value& face, bool keep_children, bool siblings_cover, Region* out) {
    Value f;
    if (!face_check(face, &f)) return;
    const Rect outer = face_rect(r, f);
    region_add_rect(out, outer.x, outer.y, outer.w, outer.h);
    Rect c = inner_of(f, outer);
    if (!keep_children) cut_pane(r, *face_field(f, FACE_PANE), out, c.x, c.y, c, false, 0);
    // The depth limit ends the climb if the parent links form a loop.
    for (int depth = 0; depth < 4096 && !region_empty(out); depth++) {
        const Value parent = *face_field(f, FACE_PARENT);
        if (parent.type != T_OBJECT) break;
        // One hidden ancestor hides the face, so nothing of it is visible.
        if (!face_shown(parent)) {
            region_clear(out);
            break;
        }
        const Rect pinner = inner_of(parent, face_rect(r, parent));
        region_clip_rect(out, pinner.x, pinner.y, pinner.w, pinner.h);
        c = intersect(c, pinner);
        const Value pane = *face_field(parent, FACE_PANE);
        if (pane.type == T_BLOCK) {
            const Series* s = series_of(pane);
            uint32_t i = index_of(pane);
            while (i < s->tail && !same_face(*block_at(s, i), f)) i++;
            // When the face is last in the pane, or not found there, i + 1 is not below the tail
            // and nothing is cut.
            if (i + 1 < s->tail) cut_pane(r, pane, out, pinner.x, pinner.y, c, siblings_cover, 0, i + 1);
        }
        f = parent;
    }
}

// Answers true only when every pixel of the rectangle is sure to be painted, as cut_covered then
// drops whatever lies beneath. An edge without a colour or with the nubs effect rules that out,
// and so does a face with neither a colour nor a saved area image. A face that has only an image
// therefore does not count as opaque. After that the effects decide.
bool face_is_opaque(const Value& face) {
    const Value edge = *face_field(face, FACE_EDGE);
    if (edge.type == T_OBJECT) {
        const Value* ec = field(edge, EDGE_COLOR);
        if (ec->type == T_NONE) return false;
        const Value* ee = field(edge, EDGE_EFFECT);
        if (ee->type == T_WORD && canonical_symbol(word_symbol(*ee)) == canonical_symbol(boot_word_symbols[BW_NUBS]))
            return false;
    }
    if (face_field(face, FACE_COLOR)->type == T_NONE && face_field(face, FACE_SAVED_AREA)->type != T_IMAGE)
        return false;
    const Value effect = *face_field(face, FACE_EFFECT);
    if (effect.type == T_WORD) return effects_opaque(&effect, 1);
    if (effect.type == T_BLOCK) return effects_opaque(value_at(effect), units_left(series_of(effect), index_of(effect)));
    return true;
}

// Children are kept in the region, because they have to be redrawn along with the face. A face
// that is not shown marks nothing.
void mark_face_dirty(Record r, const Value& face) {
    if (!face_shown(face)) return;
    RegionHold d;
    face_dirty_region(r, face, true, false, d);
    Value* offset = face_field(face, FACE_OFFSET);
    Value* size = face_field(face, FACE_SIZE);
    const Value old_offset = *face_field(face, FACE_OLD_OFFSET), old_size = *face_field(face, FACE_OLD_SIZE);
    if (old_offset.type == T_PAIR || old_size.type == T_PAIR) {
        // face_dirty_region reads the position from the face itself, so the last drawn offset and
        // size are put in for one call and then restored. A face moved from 10x10 to 200x10 thus
        // dirties both places, and the old one gets repainted.
        const Value keep_offset = *offset, keep_size = *size;
        if (old_offset.type == T_PAIR) *offset = old_offset;
        if (old_size.type == T_PAIR) *size = old_size;
        RegionHold old;
        face_dirty_region(r, face, true, false, old);
        *face_field(face, FACE_OFFSET) = keep_offset;
        *face_field(face, FACE_SIZE) = keep_size;
        region_union(d, old);
    }
    region_union(rec_dirty(r), d);
}

// x, y is the inner origin of the parent, to which the face's offset is added. A face without a
// parent is drawn at x, y as given, and redraw_window passes 0, 0. Order matters: edge, then
// background and effects, then text, then the pane, so children end up on top.
void render_face(Record r, const Value& face_value, int32_t x, int32_t y) {
    Value face;
    if (!face_check(face_value, &face)) return;
    // Values saved from here on, including those of the pane, are released together at the end, so
    // no path in between may return early.
    const uint32_t depth = protect_depth();
    save_value(face);
    // A hidden face draws nothing and its pane is not visited, but its old offset and size are
    // still updated below, which is what mark_face_dirty compares against later.
    if (face_shown(face)) {
        if (face_has_parent(face)) {
            int32_t dx, dy;
            face_pair(face_field(face, FACE_OFFSET), dx, dy);
            x = face_coord(int64_t{x} + dx);
            y = face_coord(int64_t{y} + dy);
        }
        int32_t w, h;
        face_window_size(r, face, w, h);
        RegionHold v;
        // The overlap test is cheap and spares untouched faces the climb through their ancestors.
        // v ends up as the dirty part of this face that no opaque child or later sibling hides.
        if (region_overlaps_rect(rec_dirty(r), x, y, w, h)) {
            face_dirty_region(r, face, false, false, v);
            region_intersect(v, rec_dirty(r));
            // Called before the edge, colour, image and effect are read, so changes made to them
            // by the call show in this same drawing. The position, the size and v are already
            // fixed by then.
            if (!region_empty(v)) call_feel_redraw(face, BW_DRAW, x, y);
        }
        int32_t ew, eh;
        face_edge_size(face, ew, eh);
        if (!region_empty(v)) {
            region_clip_rect(v, 0, 0, rec_logical_w(r), rec_logical_h(r));
            // The edge is drawn only if it leaves some interior in both directions: an edge of 5
            // on a height of 10 fails, as 10 < 10 is false. The inset below applies either way.
            if ((ew || eh) && 2 * int64_t{eh} < h && 2 * int64_t{ew} < w) {
                RegionHold clip;
                region_copy(clip, v);
                region_clip_rect(clip, x, y, w, h);
                draw_edge(r, face, x, y, w, h, ew, eh, clip);
            }
        }
        x += ew;
        y += eh;
        w -= 2 * ew;
        h -= 2 * eh;
        if (!region_empty(v)) {
            // Limits painting to the interior, so that the background and text do not run over the
            // edge just drawn.
            region_clip_rect(v, x, y, w, h);
            const Value color = *face_field(face, FACE_COLOR), image = *face_field(face, FACE_IMAGE);
            const Value effect = *face_field(face, FACE_EFFECT);
            if (color.type != T_NONE || image.type != T_NONE || effect.type != T_NONE ||
                face_field(face, FACE_SAVED_AREA)->type != T_NONE) {
                // Without an edge, or with an edge colour of none, the effects get -1.
                const Value* edge_color = sub_field(face, FACE_EDGE, EDGE_COLOR);
                run_effects(r, color, image, effect, face_field(face, FACE_SAVED_AREA), v, x, y, w, h,
                            edge_color ? color_to_rgb(*edge_color) : -1);
            }
            // A root face's text is drawn only in a window with WIN_NO_TITLE. The outer origin is
            // passed, though v is already cut to the interior.
            if (face_has_parent(face) || (rec_flags(r) & WIN_NO_TITLE)) draw_face_text(r, face, x - ew, y - eh, v);
        }
        // Visited even when v is empty: opaque children may hide this face completely and still
        // need drawing themselves.
        const Value pane = *face_field(face, FACE_PANE);
        if (pane.type == T_OBJECT) {
            render_face(r, pane, x, y);
        } else if (pane.type == T_BLOCK) {
            save_value(pane);
            // The tail and the item are read afresh on each round, because drawing a child can run
            // code that changes the block.
            for (uint32_t i = index_of(pane); i < series_of(pane)->tail; i++) {
                const Value item = *block_at(series_of(pane), i);
                render_face(r, item, x, y);
            }
        } else if (pane.type == T_FUNCTION) {
            save_value(pane);
            // A function pane is asked for face 1, 2, 3 and so on, and only an answer that is not
            // a face ends the loop.
            for (int32_t n = 1;; n++) {
                Value index;
                set_integer(index, n);
                const Value answer = call_pane(pane, face, index);
                if (!face_check(answer)) break;
                render_face(r, answer, x, y);
            }
        }
    }
    *face_field(face, FACE_OLD_OFFSET) = *face_field(face, FACE_OFFSET);
    *face_field(face, FACE_OLD_SIZE) = *face_field(face, FACE_SIZE);
    restore_protect_depth(depth);
}

// Does nothing while the record has no window handle or its image has no pixels. The backend gets
// the whole image with its row width, and one call for each pixel rectangle.
void blit_region(Record r, const Region* area) {
    const uint32_t handle = rec_handle(r);
    const Value image = *rec(r, REC_IMAGE);
    if (!handle || !usable_image(image)) return;
    const auto iw = static_cast<int32_t>(image_width(image)), ih = static_cast<int32_t>(image_height(image));
    const Rect all{0, 0, rec_logical_w(r), rec_logical_h(r)};
    each_pixel_rect(r, area, all, iw, ih, [&](int32_t px, int32_t py, int32_t pw, int32_t ph) {
        face_window_backend().blit(handle, image_pixels(image), iw, px, py, pw, ph);
    });
}

// The dirty region is emptied last, since render_face tests each face against it and the clip is
// copied from it.
void redraw_window(Record r) {
    if (region_empty(rec_dirty(r))) return;
    const Value face = rec_face(r);
    render_face(r, face, 0, 0);
    // Set after the rendering, so the blit covers exactly the dirty area inside the window,
    // whatever clip was in force before.
    set_window_clip(r, rec_dirty(r), 0, 0, rec_logical_w(r), rec_logical_h(r));
    blit_region(r, rec_clip(r));
    region_clear(rec_dirty(r));
}

// With a region, the clip becomes the part of it inside the rectangle; with null, the rectangle
// itself.
void set_window_clip(Record r, const Region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    Region* clip = rec_clip(r);
    if (region) {
        region_copy(clip, region);
        region_clip_rect(clip, x, y, w, h);
    } else {
        region_clear(clip);
        region_add_rect(clip, x, y, w, h);
    }
}

// The clip matters only with use_clip, and then it applies to a given image as well as to the
// backing image.
void fill_rect(Record r, const Value* image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour,
               bool use_clip) {
    const Value& target = target_image(r, image);
    if (!usable_image(target)) return;
    const auto iw = static_cast<int32_t>(image_width(target)), ih = static_cast<int32_t>(image_height(target));
    // The mask leaves T at 0. It also turns the -1 that color_to_rgb gives for none into white,
    // 0xFFFFFF, so a caller has to sort out none beforehand.
    const uint32_t pixel = static_cast<uint32_t>(colour) & 0xFFFFFF;
    each_pixel_rect(r, use_clip ? rec_clip(r) : nullptr, Rect{x, y, w, h}, iw, ih,
                    [&](int32_t px, int32_t py, int32_t pw, int32_t ph) {
                        fill_image_rect(image_pixels(target) + int64_t{py} * iw + px, pixel,
                                        static_cast<uint32_t>(iw), static_cast<uint32_t>(pw),
                                        static_cast<uint32_t>(ph), false);
                    });
}

void copy_image_rect(Record r, const Value* image, int32_t x, int32_t y, int32_t w, int32_t h, const Value& source,
                     int32_t sx, int32_t sy, bool use_clip) {
    const Value& target = target_image(r, image);
    if (!usable_image(target) || !usable_image(source)) return;
    const auto iw = static_cast<int32_t>(image_width(target)), ih = static_cast<int32_t>(image_height(target));
    const auto sw = static_cast<int32_t>(image_width(source)), sh = static_cast<int32_t>(image_height(source));
    // ox, oy is where the source's pixel 0, 0 lands in the target. With x 100, sx 20 and scale 2
    // it is 50 - 10 = 40, so source column 10 falls on target column 50.
    const int32_t ox = div_round(x, rec_scale_x(r)) - div_round(sx, rec_scale_x(r));
    const int32_t oy = div_round(y, rec_scale_y(r)) - div_round(sy, rec_scale_y(r));
    each_pixel_rect(r, use_clip ? rec_clip(r) : nullptr, Rect{x, y, w, h}, iw, ih,
                    [&](int32_t px, int32_t py, int32_t pw, int32_t ph) {
                        // Cuts the rectangle to what the source covers; target pixels beyond the
                        // source keep their value.
                        int32_t x1 = std::max(px, ox), y1 = std::max(py, oy);
                        const int32_t x2 = std::min(px + pw, ox + sw), y2 = std::min(py + ph, oy + sh);
                        if (x2 <= x1 || y2 <= y1) return;
                        copy_image_pixels(target, static_cast<uint32_t>(x1), static_cast<uint32_t>(y1),
                                          static_cast<uint32_t>(x2 - x1), static_cast<uint32_t>(y2 - y1), source,
                                          static_cast<uint32_t>(x1 - ox), static_cast<uint32_t>(y1 - oy));
                    });
}

void blit_scaled_to_window(Record r, int32_t x, int32_t y, int32_t w, int32_t h, const Value& source, int32_t sx,
                           int32_t sy, int32_t key, int mode, bool clip_only) {
    const Value target = *rec(r, REC_IMAGE);
    if (!usable_image(target) || !usable_image(source)) return;
    const auto iw = static_cast<int32_t>(image_width(target)), ih = static_cast<int32_t>(image_height(target));
    const auto sw = static_cast<int32_t>(image_width(source)), sh = static_cast<int32_t>(image_height(source));
    const int32_t ox = div_round(x, rec_scale_x(r)) - div_round(sx, rec_scale_x(r));
    const int32_t oy = div_round(y, rec_scale_y(r)) - div_round(sy, rec_scale_y(r));
    // With clip_only the rectangle is made so large that intersecting it leaves the clip
    // unchanged. It starts at half of INT32_MIN so that x + w still fits 32 bits. Without
    // clip_only the record's clip is not applied at all.
    const Rect area = clip_only ? Rect{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX} : Rect{x, y, w, h};
    each_pixel_rect(r, clip_only ? rec_clip(r) : nullptr, area, iw, ih,
                    [&](int32_t px, int32_t py, int32_t pw, int32_t ph) {
                        const int32_t x1 = std::max(px, ox), y1 = std::max(py, oy);
                        const int32_t x2 = std::min(px + pw, ox + sw), y2 = std::min(py + ph, oy + sh);
                        for (int32_t j = y1; j < y2; j++) {
                            uint32_t* d = image_pixels(target) + int64_t{j} * iw;
                            // Shifted back by ox so that s can be indexed with the target column:
                            // s[i] is source column i - ox.
                            const uint32_t* s = image_pixels(source) + int64_t{j - oy} * sw - ox;
                            for (int32_t i = x1; i < x2; i++) {
                                const uint32_t p = s[i];
                                if (mode == 0) {
                                    // The T byte is left out of the comparison, but the pixel is
                                    // copied with its own T.
                                    if ((p & 0xFFFFFF) != (static_cast<uint32_t>(key) & 0xFFFFFF)) d[i] = p;
                                } else if (mode == 1) {
                                    // Brightness on a scale of 0 to 255, weighted 30, 59 and 11
                                    // percent. Pure green gives 255 * 59 * 0.01 = 150.45, so it is
                                    // copied with key 150 and skipped with key 151.
                                    const double lum =
                                        ((p >> 16 & 255) * 30 + (p >> 8 & 255) * 59 + (p & 255) * 11) * 0.01;
                                    if (lum > key) d[i] = p;
                                } else {
                                    d[i] = blend_pixel(d[i], p);
                                }
                            }
                        }
                    });
}

// Makes matching pixels fully transparent in place by setting T to 255, which blend_pixel takes as
// keeping the destination. Mode 0 compares the whole pixel, T included, so a pixel that already
// has a T above 0 does not match a plain 0xRRGGBB key. Any other mode picks pixels no brighter
// than key, the opposite of mode 1 in blit_scaled_to_window.
void key_color(const Value& image, int32_t key, int mode) {
    if (!usable_image(image)) return;
    uint32_t* p = image_pixels(image);
    const uint32_t n = image_width(image) * image_height(image);
    bool changed = false;
    for (uint32_t i = 0; i < n; i++) {
        if (mode == 0) {
            if (p[i] == static_cast<uint32_t>(key)) {
                p[i] = static_cast<uint32_t>(key) | 0xFF000000;
                changed = true;
            }
        } else {
            const double lum = ((p[i] >> 16 & 255) * 30 + (p[i] >> 8 & 255) * 59 + (p[i] & 255) * 11) * 0.01;
            if (lum <= key) {
                p[i] |= 0xFF000000;
                changed = true;
            }
        }
    }
    // The flags are touched only if a pixel changed; the transparency flag then replaces whatever
    // the masked bits held.
    if (changed) image_info(image)->flags = (image_info(image)->flags & ~IMAGE_FLAG_MASK) | IMAGE_HAS_TRANSPARENCY;
}

// Only the destination is sent to the screen. The area left behind keeps its old pixels in the
// image, so repainting it is up to the caller.
void scroll_moved_area(Record r, int32_t dx, int32_t dy, const Region* area) {
    const Value image = *rec(r, REC_IMAGE);
    if (!usable_image(image)) return;
    RegionHold a;
    region_copy(a, area);
    region_clip_rect(a, 0, 0, rec_logical_w(r), rec_logical_h(r));
    // Keeps only pixels whose destination is inside the window. With dx 10 and a width of 100 the
    // two clips leave columns 0..89, which move to 10..99.
    region_clip_rect(a, -dx, -dy, rec_logical_w(r), rec_logical_h(r));
    const auto iw = static_cast<int32_t>(image_width(image)), ih = static_cast<int32_t>(image_height(image));
    // The distance is rounded once and used for every rectangle, so all pieces shift by the same
    // number of pixels.
    const int32_t pdx = div_round(dx, rec_scale_x(r)), pdy = div_round(dy, rec_scale_y(r));
    // Collected first because the moves must run in an order that depends on the direction, not in
    // the region's own order.
    std::vector<Rect> rects;
    region_each(a, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        rects.push_back(Rect{x1, y1, x2 - x1 + 1, y2 - y1 + 1});
    });
    // Spans right to left when moving right, bands bottom to top when moving
    // down, so that no source pixel is overwritten before it moved.
    std::stable_sort(rects.begin(), rects.end(), [&](const Rect& p, const Rect& q) {
        if (p.y != q.y) return dy > 0 ? p.y > q.y : p.y < q.y;
        return dx > 0 ? p.x > q.x : p.x < q.x;
    });
    RegionHold moved;
    for (const Rect& l : rects) {
        each_pixel_rect(r, nullptr, l, iw, ih, [&](int32_t px, int32_t py, int32_t pw, int32_t ph) {
            // The shifted rectangle is cut to the image again in pixels, since rounding happens
            // after the logical clipping.
            const int32_t tx1 = std::max(px + pdx, 0), ty1 = std::max(py + pdy, 0);
            const int32_t tx2 = std::min(px + pw + pdx, iw), ty2 = std::min(py + ph + pdy, ih);
            if (tx2 <= tx1 || ty2 <= ty1) return;
            const int32_t cw = tx2 - tx1;
            uint32_t* pixels = image_pixels(image);
            // Source and target share a row when pdy is 0 and may overlap there, which memmove
            // allows and memcpy does not.
            auto row = [&](int32_t ty) {
                std::memmove(pixels + int64_t{ty} * iw + tx1, pixels + int64_t{ty - pdy} * iw + tx1 - pdx,
                             sizeof(uint32_t) * static_cast<size_t>(cw));
            };
            // Rows within one rectangle need the same care: moving down by 1, row 5 must reach row
            // 6 before row 4 is written over it.
            if (pdy > 0)
                for (int32_t ty = ty2 - 1; ty >= ty1; ty--) row(ty);
            else
                for (int32_t ty = ty1; ty < ty2; ty++) row(ty);
        });
        region_add_rect(moved, l.x + dx, l.y + dy, l.w, l.h);
    }
    blit_region(r, moved);
}

Value* grab_face_background(Record r, const Value& image) {
    Value copy = *make_image(image_width(image), image_height(image));
    // The smaller of the two pixel counts bounds the copy, so neither buffer is overrun.
    std::memcpy(image_pixels(copy), image_pixels(image),
                sizeof(uint32_t) * std::min<uint64_t>(image_pixel_count(copy), image_pixel_count(image)));
    image_info(copy)->flags = image_info(image)->flags;
    set_window_clip(r, nullptr, 0, 0, rec_logical_w(r), rec_logical_h(r));
    return answer_value(copy);
}
