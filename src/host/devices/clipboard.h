// The clipboard port: copy reads the clipboard's text, insert writes it.
#pragma once
#include "runtime/value.h"

Value* clipboard_device(Value* frame, int command);
