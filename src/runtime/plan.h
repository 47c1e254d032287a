// Plans: function bodies that run often, checked once per run and then
// taken as flat shapes, with the counts, positions and calls of the
// general steps.
#pragma once
#include "runtime/dispatch.h"

// A function body's run: by its plan while the plan holds, else as do_block
// runs it. A body's plan is made at its second run at one stamp.
Value* run_body_block(Series* body);
