// The natives that reach the process's surroundings without ports: the
// environment, the trace switches and the web browser command.
#pragma once
#include <string>

#include "runtime/dispatch.h"

// Each %NAME% of a set variable becomes its value; the rest stays as written.
std::string expand_environment(const std::string& text);
// The cell of the browser command that set-browser-path stores: a string!, or none.
Value* stored_browser_command();

Value* native_get_env(Value* args, Cursor& cursor);           // get-env var
Value* native_trace(Value* args, Cursor& cursor);             // trace mode /net /function
Value* native_set_browser_path(Value* args, Cursor& cursor);  // set-browser-path path
Value* native_do_browser(Value* args, Cursor& cursor);        // do-browser code
