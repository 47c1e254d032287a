// The serial device: `serial` ports over the devices that system/ports/serial
// lists, at most four open at once.
#pragma once
#include "runtime/value.h"

struct WaitRequest;

Value* serial_device(Value* frame, int command);
int serial_wait_hook(WaitRequest* request, const Value& port);
// Start-up: system/ports/serial := [com1 com2].
void init_serial_list();
// Names the device for its place in the device table.
void provide_serial_device();
