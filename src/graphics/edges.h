// Face edges (the built-in bevel, bezel and nubs styles, or an edge drawn
// by the effect pipeline) and the RGB/HSV conversions they rest on.
#pragma once
#include <cstdint>

#include "graphics/region.h"
#include "graphics/window_record.h"

// Draws the edge of the face's outer rectangle (x, y, w, h), edge size
// (ew, eh), inside `clip`.
void draw_edge(Record r, const Value& face, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh,
               const Region* clip);

void bevel_colors(int32_t c, int32_t& light, int32_t& dark);
// h in degrees (0..360), s and v in 0..1; false (with v set) for a colour
// without saturation.
bool rgb_to_hsv_value(int32_t c, double& h, double& s, double& v);
int32_t hsv_to_rgb_value(double h, double s, double v);
