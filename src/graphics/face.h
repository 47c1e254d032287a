// The face object as native code reads it: its fields by position (the
// prototype of the graphics component fixes the order), the objects inside
// it, and the one test of what counts as a face.
#pragma once
#include <cstdint>

#include "runtime/value.h"

enum FaceField : uint32_t {
    FACE_TYPE = 1, FACE_OFFSET, FACE_SIZE, FACE_SPAN, FACE_PANE, FACE_TEXT, FACE_COLOR, FACE_IMAGE,
    FACE_EFFECT, FACE_DATA, FACE_EDGE, FACE_FONT, FACE_PARA, FACE_FEEL, FACE_SAVED_AREA, FACE_RATE,
    FACE_SHOW, FACE_OPTIONS, FACE_PARENT, FACE_OLD_OFFSET, FACE_OLD_SIZE, FACE_LINE_LIST, FACE_CHANGES,
    FACE_FLAGS, FACE_ACTION,
};
enum EdgeField : uint32_t { EDGE_COLOR = 1, EDGE_IMAGE, EDGE_EFFECT, EDGE_SIZE };
enum FontField : uint32_t {
    FONT_NAME = 1, FONT_STYLE, FONT_SIZE, FONT_COLOR, FONT_OFFSET, FONT_SPACE, FONT_ALIGN, FONT_VALIGN, FONT_SHADOW,
};
enum ParaField : uint32_t { PARA_ORIGIN = 1, PARA_MARGIN, PARA_INDENT, PARA_TABS, PARA_WRAP, PARA_SCROLL };
enum FeelField : uint32_t { FEEL_REDRAW = 1, FEEL_DETECT, FEEL_OVER, FEEL_ENGAGE };
// system/lumo by position.
enum LumoField : uint32_t {
    LUMO_SCREEN_FACE = 1, LUMO_FOCAL_FACE, LUMO_CARET, LUMO_HIGHLIGHT_START, LUMO_HIGHLIGHT_END,
    LUMO_TITLE_SIZE, LUMO_RESIZE_BORDER, LUMO_NO_RESIZE_BORDER,
};

// face-flags bit 0: no face of this subtree has a redraw feel.
constexpr int32_t FACE_NO_REDRAW = 1;

// An object (or a bound word holding one) whose fifth word is `pane` and
// whose offset and size are pairs. With `out`, the face object is stored there.
bool face_check(const Value& v, Value* out = nullptr);

// Field n of an object; a scratch none cell when the object is shorter (so
// a face made by hand with few fields reads as defaults and writes go
// nowhere). Re-derive after anything that can allocate.
Value* field(const Value& object, uint32_t n);
inline Value* face_field(const Value& face, FaceField n) { return field(face, n); }
// Field n of the object held by face field `sub`, or null when that is no object.
Value* sub_field(const Value& face, FaceField sub, uint32_t n);

inline bool same_face(const Value& a, const Value& b) {
    return a.type == T_OBJECT && b.type == T_OBJECT && frame_of(a) == frame_of(b);
}
inline bool is_pair(const Value* v) { return v && v->type == T_PAIR; }
inline bool face_shown(const Value& face) { return is_truthy(*face_field(face, FACE_SHOW)); }
inline bool face_has_parent(const Value& face) { return face_field(face, FACE_PARENT)->type == T_OBJECT; }

// Face geometry is read clamped to +/-2^28 pixels, far past any window or
// image, and positions summed down the face tree are clamped again: sums of
// a few such values (a position, a size, two edges) never overflow 32 bits.
constexpr int64_t FACE_COORD_LIMIT = int64_t{1} << 28;
inline int32_t face_coord(int64_t v) {
    return static_cast<int32_t>(v < -FACE_COORD_LIMIT ? -FACE_COORD_LIMIT : v > FACE_COORD_LIMIT ? FACE_COORD_LIMIT : v);
}
// A pair field's x and y clamped as face geometry; 0x0 when it holds no pair.
void face_pair(const Value* v, int32_t& x, int32_t& y);

// The edge size when `edge` is an object with a pair size, else 0x0.
void face_edge_size(const Value& face, int32_t& ex, int32_t& ey);

// system/lumo field n, or null before the Lumo component made it.
Value* lumo_field(LumoField n);
