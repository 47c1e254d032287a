// What the SSL port and its "port" BIO share: the slot table that keeps the
// sub-ports of secure ports, and the failure a BIO callback caught from its
// sub-port, which the SSL call re-raises once the library has returned (no
// exception may cross the library's frames).
#pragma once
#include <openssl/ssl.h>

#include <cstdint>

#include "runtime/value.h"

// Makes and roots the empty table (once).
void init_ssl_slot_table();
// The first free cell (none), else a new one at the end, takes the sub-port.
uint32_t take_ssl_slot(const Value& sub_port);
void free_ssl_slot(uint32_t slot);
// The sub-port of a slot; none for a free or unknown one.
Value ssl_slot_port(uint32_t slot);

// A BIO over the slot's sub-port; null when the library cannot make one.
BIO* new_port_bio(uint32_t slot);
// The slot a BIO reads and writes through; -1 before its descriptor was set.
int32_t port_bio_slot(BIO* bio);

// Forgets any failure left over; called before each SSL call.
void clear_bio_failure();
// Re-raises what a callback caught during the last SSL call, if anything.
void rethrow_bio_failure();
bool bio_failure_pending();
