// The EFFECT interpreter: turns a face's image (or colour) and its `effect`
// word or block into what the window shows in the face's rectangle.
#pragma once
#include <cstdint>

#include "graphics/region.h"
#include "graphics/window_record.h"

// The word map of the effect table and the interpreter's two image cells;
// the graphics component's init runs it.
void init_effect_words();

// The face body (or an edge ring) at the logical rectangle (x, y, w, h) of
// the record's window, clipped to the region. `saved_area` is the face's
// field, written once it captures the background; edge_colour -1 without
// an edge.
void run_effects(Record r, const Value& colour, const Value& image, const Value& effect, Value* saved_area,
                 const Region* region, int32_t x, int32_t y, int32_t w, int32_t h, int32_t edge_colour);

// Whether none of the first `count` values names an effect that shows what
// lies behind the face.
bool effects_opaque(const Value* values, uint32_t count);

// A new image for the logical size w x h, kept in the destination cell.
Value* make_effect_image(Record r, int32_t w, int32_t h);
