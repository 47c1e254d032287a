// The set natives: union, intersect, exclude, difference and unique.
#pragma once
#include "runtime/dispatch.h"

Value* native_union(Value* args, Cursor& cursor);
Value* native_intersect(Value* args, Cursor& cursor);
Value* native_exclude(Value* args, Cursor& cursor);
Value* native_difference(Value* args, Cursor& cursor);
Value* native_unique(Value* args, Cursor& cursor);
