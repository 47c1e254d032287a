// The `wait` native, provided to the boot's native table.
#pragma once
#include "runtime/dispatch.h"

// wait value /all: a port, a block of ports (/all), or none on time-out.
Value* native_wait(Value* args, Cursor& cursor);
void provide_wait_natives();
