// The parts of the series dispatcher that live in files of their own:
// make and to, the path action, and the reading and storing of one unit.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

// make and to: args[0] the target datatype or a prototype, args[1] the source.
Value* make_series_value(Value* args, int action);
// path: args[0] the series, args[1] the selector, args[2] the value to store (unset when reading).
Value* series_path(Value* args);

// The position argument of skip, at, pick and poke: an integer!, a truncated
// decimal! (clamped to the integer! range) or logic (true 1, false 2).
int64_t index_argument(const Value& n);
// pick and poke: args[0] the series, args[1] the position, args[2] the value to store.
Value* series_pick(Value* args);
Value* series_poke(Value* args);
