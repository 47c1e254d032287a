// The console device: system/ports/input and output over the console.
#pragma once
#include "runtime/value.h"

// The console's DeviceHandler.
Value* console_device(Value* frame, int command);
// Names the console device for the port system, before the boot.
void provide_console_device();
// Start-up: system/ports/input and output are bound to the console, or to
// the standard handles when there is none.
void open_console_ports();
