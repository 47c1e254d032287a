// The bit shift native.
#pragma once
#include "runtime/dispatch.h"

Value* native_shift(Value* args, Cursor& cursor);
