// The dispatchers of the series datatypes: one for the string and block
// types, which the hash!, list! and port dispatchers also call, bitset! and image!.
#pragma once
#include "runtime/dispatch.h"

Value* series_type_dispatch(Value* args, int action);
Value* bitset_type_dispatch(Value* args, int action);
Value* hash_type_dispatch(Value* args, int action);
Value* list_type_dispatch(Value* args, int action);
Value* image_type_dispatch(Value* args, int action);

// Byte-wise and~, or~, xor~ (by action number) of the parts of a and b, and
// complement of a's part: a becomes a new series of its own datatype.
void bitwise_series(int action, Value& a, const Value& b);
void complement_series(Value& a);
