// load and script?: script text, data and markup become values.
#pragma once
#include "runtime/dispatch.h"

Value* native_load(Value* args, Cursor& cursor);      // load source /header /next /library /markup /all
Value* native_script_q(Value* args, Cursor& cursor);  // script? value
