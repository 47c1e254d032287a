// Host name lookups: each is a request with an id of 1..255 whose question
// goes to the resolver's workers; the answer comes back as message 1536 + id
// and completes the request on the interpreter thread. A wait on a request
// runs the wait loop, so nothing else stops while a name is looked up.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/value.h"

constexpr uint8_t DNS_REVERSE = 1;
constexpr uint8_t DNS_STARTED = 2;
constexpr uint8_t DNS_DONE = 4;
constexpr uint8_t DNS_FAILED = 8;
constexpr uint32_t DNS_NAME_LIMIT = 255;  // bytes of a name, its NUL not counted
constexpr uint32_t DNS_MESSAGE_BASE = 1536;

// The message handler and the wait loop's readiness test of DNS requests.
void init_dns_requests();

// The lowest free id, or -1 when all 255 are taken.
int new_dns_request();
bool dns_request_exists(int id);
uint8_t dns_request_state(int id);
// Cancels a lookup still running; its late answer is dropped.
void free_dns_request(int id);
uint32_t dns_request_count();
// Whether a lookup can get a request now (the synchronous ones need one too).
bool dns_request_available();

bool start_forward_lookup(int id, const std::string& name);
bool start_reverse_lookup(int id, uint32_t address);
// Waits without a time limit; Escape frees the request, prints its message and halts.
void wait_dns_request(int id);
// The answer: a tuple, a string, none for a failed lookup, the integer -1 for
// no answer to give, -3 when not done and not waited for. Clears the state.
Value dns_result(int id, bool wait);

// Synchronous lookups: the address (0 when not found), the name (false when none).
uint32_t lookup_address_of_name(const std::string& name);
bool lookup_name_of_address(uint32_t address, std::string* name);
