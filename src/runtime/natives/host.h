// The natives that reach the process's surroundings without ports: the
// environment, the trace switches and the web browser command.
#pragma once
#include "runtime/dispatch.h"

Value* native_get_env(Value* args, Cursor& cursor);           // get-env var
Value* native_trace(Value* args, Cursor& cursor);             // trace mode /net /function
Value* native_browse(Value* args, Cursor& cursor);            // browse value /only
Value* native_set_browser_path(Value* args, Cursor& cursor);  // set-browser-path path
Value* native_do_browser(Value* args, Cursor& cursor);        // do-browser code
