// The shell component's native.
#pragma once
#include "runtime/dispatch.h"

// The shell component's init: keeps system/standard/shell for /info.
bool keep_shell_object();
Value* native_call(Value* args, Cursor& cursor);
