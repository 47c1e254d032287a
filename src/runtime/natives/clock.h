// The clock native.
#pragma once
#include "runtime/dispatch.h"

// now /year /month /day /time /zone /date /weekday /yearday /precise
Value* native_now(Value* args, Cursor& cursor);
