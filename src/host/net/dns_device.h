// The dns device and what it shares with the rest of the network layer.
#pragma once
#include "host/ports/device.h"

Value* dns_device(Value* frame, int command);
int dns_wait_hook(WaitRequest* request, const Value& port);
// Starts the lookup of a question on request `id`: a tuple or a text of a
// whole four-part address in reverse, any other text forward; 505 for a
// text with NUL, an address that is not whole, or another value.
void start_dns_lookup(int id, const Value& question);
// What a synchronous read of a dns port answers for its host.
Value dns_lookup(const Value& host);
