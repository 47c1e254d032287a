// The table of the boot natives, in the order of the boot block's native specs.
#pragma once
#include "boot_index.h"
#include "runtime/boot.h"

extern const NativeEntry boot_native_table[BOOT_NATIVE_COUNT];

// The stand-in of a native not built yet: error 328 naming the native.
Value* native_unavailable(Value* args, Cursor& cursor);
