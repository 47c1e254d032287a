// char!, pair! and tuple!: their dispatchers, their orderings and the
// reversal that `reverse` applies to the two compound ones.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

Value* char_type_dispatch(Value* args, int action);
Value* pair_type_dispatch(Value* args, int action);
Value* tuple_type_dispatch(Value* args, int action);

// y first, then x: -1, 0 or 1.
int compare_pairs(const Value& a, const Value& b);
// Over the longer length, missing parts counting as 0 (so 1.2.3 equals
// 1.2.3.0): the difference of the first unequal parts, else 0.
int compare_tuples(const Value& a, const Value& b);

// Swaps x and y in place.
void reverse_pair(Value& pair);
// Reverses the first `count` parts in place (all of them when count is
// larger than the length).
void reverse_tuple(Value& tuple, uint32_t count);
