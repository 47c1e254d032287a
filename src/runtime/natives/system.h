// The console and program natives the read-evaluate-print loop needs.
#pragma once
#include "runtime/dispatch.h"

Value* native_halt(Value* args, Cursor& cursor);
Value* native_prin(Value* args, Cursor& cursor);
Value* native_print(Value* args, Cursor& cursor);
Value* native_quit(Value* args, Cursor& cursor);   // quit /return value
Value* native_unset(Value* args, Cursor& cursor);  // unset word [any-word! block!]

// Runs a script's text: its header (when it has one) is skipped, the body
// bound to the global context and evaluated.
Value* do_script_text(const uint8_t* text, uint32_t length);
// Counts the errors that left a script's body, so that the start-up can tell
// an error of the user's script from one of its own sections.
extern uint32_t scripts_failed;
