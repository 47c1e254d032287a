// The console and program natives the read-evaluate-print loop needs.
#pragma once
#include "runtime/dispatch.h"

Value* native_halt(Value* args, Cursor& cursor);
Value* native_prin(Value* args, Cursor& cursor);
Value* native_print(Value* args, Cursor& cursor);
Value* native_quit(Value* args, Cursor& cursor);   // quit /return value

// Runs a script's text: its header (when it has one) is skipped, the body
// bound to the global context and evaluated.
Value* do_script_text(const uint8_t* text, uint32_t length);
