// The reverse native.
#pragma once
#include "runtime/dispatch.h"

Value* native_reverse(Value* args, Cursor& cursor);
