// The text output natives form and mold, and the line break markers of blocks.
#pragma once
#include "runtime/dispatch.h"

Value* native_form(Value* args, Cursor& cursor);
Value* native_mold(Value* args, Cursor& cursor);
Value* native_new_line(Value* args, Cursor& cursor);
Value* native_new_line_q(Value* args, Cursor& cursor);
