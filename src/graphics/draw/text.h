// Text through the process-wide font engine and glyph cache: glyph images
// at render time (records of kinds 6 and 7), outlines as shapes (vectorial
// text, added while the block runs).
#pragma once
#include "graphics/draw/context.h"
#include "graphics/draw/pixel_format.h"

namespace draw {

void render_text(const ShapeRecord& r, agg::renderer_base<PlainPixelFormat>& ren);

// The glyph outlines of `text` as records of the current state; `path`
// (count coordinates) is followed by the baseline when it has 3 points.
void add_text_outlines(DrawContext& dc, double x, double y, const std::string& text, const double* path,
                       uint32_t count, bool closed, double base_length);

}  // namespace draw
