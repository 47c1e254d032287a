// The machine's interfaces as scripts see them.
#pragma once
#include "runtime/value.h"

// A block of system/standard/net-interface objects, one per IPv4 address.
Value interface_list_block();
// `connected?`.
void provide_interface_natives();
