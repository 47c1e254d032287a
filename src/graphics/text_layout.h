// A face's text laid out in lines inside the face (edge, para origin,
// margin, indent, tabs, wrap and scroll; font alignment, spacing, shadow)
// and drawn from the font's glyphs. Without a record the font is not
// scaled and widths are pixels of the font; with one they are logical.
#pragma once
#include <cstdint>

#include "graphics/region.h"
#include "graphics/window_record.h"

// Width and height of the laid-out text; false when the face is hidden, has
// no text or no font object.
bool text_size(const Value& face, int32_t& w, int32_t& h);
// Draws the text of the face at its window position (fx, fy) inside region.
void draw_face_text(Record r, const Value& face, int32_t fx, int32_t fy, const Region* region);
// The character index nearest the point (relative to the face's inner edge).
bool offset_to_caret(const Value& face, int32_t x, int32_t y, uint32_t& index);
// The caret position before character `index`, relative to the inner edge.
bool caret_to_offset(const Value& face, uint32_t index, int32_t& x, int32_t& y);

struct LineInfo {
    uint32_t start, count;
    int32_t x, y, w, h;
};
// The line with number n (from 1), or with by_index the line holding
// character n.
bool text_line_info(const Value& face, bool by_index, uint32_t n, LineInfo& out);
// The face's text as a string value (a block or other value formed into a
// new one); false for none.
bool face_text_value(const Value& face, Value& out);
