// save: values written as script text, or images encoded, into a file or a binary.
#pragma once
#include "runtime/dispatch.h"

Value* native_save(Value* args, Cursor& cursor);  // save where value /header header-data /bmp /png /all
