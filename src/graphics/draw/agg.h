// The one header that brings in Anti-Grain Geometry: the rest of the drawing
// engine includes this, so the set of AGG parts in use is visible in one place.
// The perspective transform is the exception: its header defines functions
// out of line, so only the renderer includes it (agg_perspective.h).
#pragma once

#include <agg_arc.h>
#include <agg_basics.h>
#include <agg_bezier_arc.h>
#include <agg_bspline.h>
#include <agg_color_rgba.h>
#include <agg_conv_bspline.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_marker.h>
#include <agg_conv_segmentator.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_curves.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_line_aa_basics.h>
#include <agg_math.h>
#include <agg_path_storage.h>
#include <agg_pattern_filters_rgba.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_outline_aa.h>
#include <agg_renderer_outline_image.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gouraud_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>
#include <agg_trans_single_path.h>
#include <agg_vcgen_markers_term.h>

namespace draw {

using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

}  // namespace draw
