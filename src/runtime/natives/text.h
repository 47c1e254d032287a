// The text natives: case changes, tab conversion, hex and base conversions.
#pragma once
#include "runtime/dispatch.h"

Value* native_lowercase(Value* args, Cursor& cursor);
Value* native_uppercase(Value* args, Cursor& cursor);
Value* native_entab(Value* args, Cursor& cursor);
Value* native_detab(Value* args, Cursor& cursor);
Value* native_to_hex(Value* args, Cursor& cursor);
Value* native_dehex(Value* args, Cursor& cursor);
Value* native_enbase(Value* args, Cursor& cursor);
Value* native_debase(Value* args, Cursor& cursor);
