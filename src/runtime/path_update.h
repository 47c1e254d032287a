// A loop's body of one integer field update, o/n: o/n op b, run at once.
#pragma once
#include "runtime/series.h"

// The body's result when the update's site holds (see path.cpp), run exactly
// as its block run would be; null, with nothing done, when the block must run.
Value* run_update_body(Series* block, uint32_t index);
