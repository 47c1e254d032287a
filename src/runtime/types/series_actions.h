// The parts of the series dispatcher that live in files of their own:
// make and to, the path action, the reading and storing of one unit, and
// the answers of the comparison actions that bitset! shares.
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

// The comparison actions 10..20: against a value of an unrelated datatype the
// equality actions answer false (true for the not-equal ones), the others
// raise 304; with the ordering d of args[0] against args[1], the answer.
Value* unrelated_answer(int action, uint8_t own, uint8_t other);
Value* comparison_answer(Value* args, int action, int d);
