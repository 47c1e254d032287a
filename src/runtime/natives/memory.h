// The memory natives: stats and recycle.
#pragma once
#include "runtime/dispatch.h"

Value* native_stats(Value* args, Cursor& cursor);
Value* native_recycle(Value* args, Cursor& cursor);
