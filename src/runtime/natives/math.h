// The math natives: each replaces its argument by the decimal! result.
// Trigonometric natives take degrees unless /radians (args[1]) is set.
#pragma once
#include "runtime/dispatch.h"

Value* native_exp(Value* args, Cursor& cursor);
Value* native_log_10(Value* args, Cursor& cursor);
Value* native_log_2(Value* args, Cursor& cursor);
Value* native_log_e(Value* args, Cursor& cursor);
Value* native_square_root(Value* args, Cursor& cursor);
Value* native_cosine(Value* args, Cursor& cursor);
Value* native_sine(Value* args, Cursor& cursor);
Value* native_tangent(Value* args, Cursor& cursor);
Value* native_arccosine(Value* args, Cursor& cursor);
Value* native_arcsine(Value* args, Cursor& cursor);
Value* native_arctangent(Value* args, Cursor& cursor);
