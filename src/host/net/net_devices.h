// The tcp, udp and icmp device, the listen device, and the wait hooks.
#pragma once
#include "host/ports/device.h"

Value* net_device(Value* frame, int command);
Value* listen_device(Value* frame, int command);
int net_wait_hook(WaitRequest* request, const Value& port);
int listen_wait_hook(WaitRequest* request, const Value& port);
// Whether what a direct port has read ahead answers its next read.
bool net_buffer_ready(const Value& port);

// get-modes of every network port; set-modes of a listener (the socket
// options) and of the device's ports (async-modes first, then the options).
Value* net_get_modes(const Value& port, const Value& pairs);
Value* net_set_modes(const Value& port, const Value& pairs);
Value* set_net_port_modes(const Value& port, const Value& pairs);
