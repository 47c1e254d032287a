// Host resources of ports (descriptors, digest and compression streams) live
// in one table; a port's state holds only the slot number, and a slot
// answers only to the port that opened it.
#pragma once
#include <cstdint>

#include "runtime/value.h"

enum HandleKind : uint8_t {
    HANDLE_FILE = 1, HANDLE_DIGEST, HANDLE_ZSTREAM, HANDLE_CIPHER,
    HANDLE_ODBC_CONNECTION, HANDLE_ODBC_STATEMENT, HANDLE_ORACLE_CONNECTION, HANDLE_ORACLE_STATEMENT, HANDLE_SSL,
};

// Takes a slot for an object owned by the port; `release` frees the object
// when the slot is closed.
uint32_t open_host_handle(const Value& port, HandleKind kind, void* object, void (*release)(void*));
// The object of the slot that a state field names; 0 answers null, and a
// slot of another port or kind is error 505 naming the field.
void* host_handle(const Value& port, const Value& slot, HandleKind kind);
// Releases the slot's object and frees the slot (0 is ignored).
void close_host_handle(uint32_t slot);
// Closes the slot that a port's state field names, after checking that it is
// the port's own of that kind (505 otherwise), and sets the field to none.
void close_port_handle(const Value& port, Value* field, HandleKind kind);
