// The dns device and what it shares with the rest of the network layer.
#pragma once
#include <cstdint>
#include <string>

#include "host/ports/device.h"

Value* dns_device(Value* frame, int command);
int dns_wait_hook(WaitRequest* request, const Value& port);
// A question of a script: a tuple or a text of a whole four-part address is
// looked up in reverse, any other text (its first 255 bytes) forward; 505
// for a text with NUL, digits and dots that are no such address, or another
// value.
struct DnsQuestion {
    bool reverse;
    uint32_t address;
    std::string name;
};
DnsQuestion dns_question(const Value& question);
// Starts the lookup of a question on request `id`.
void start_dns_lookup(int id, const Value& question);
// What a synchronous read of a dns port answers for its host.
Value dns_lookup(const Value& host);
