// The event port: hands out the queued graphical events.
#pragma once
#include "runtime/value.h"

Value* event_device(Value* frame, int command);
