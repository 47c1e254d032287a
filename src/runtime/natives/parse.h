// The parse native: rules matched against a series, or a string split into fields.
#pragma once
#include "runtime/dispatch.h"

// parse input rules /all /case
Value* native_parse(Value* args, Cursor& cursor);
