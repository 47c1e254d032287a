// What the queue-like ports (system, event, clipboard) share: they open as
// direct pass-thru ports with no tail, so every pick reaches the device.
#pragma once
#include "host/ports/port.h"

inline void open_queue_port(const Value& port) {
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_PASS_THRU);
    set_state_integer(port, STATE_TAIL, 0);
}
