// AGG's perspective transform: its header defines member functions out of
// line, so it may be included by one source file only (the renderer).
#pragma once
#include <agg_trans_perspective.h>
