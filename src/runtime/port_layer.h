// What the runtime asks of the port layer. The host fills these before the
// boot; until then (and in tests without a host) they are null.
#pragma once
#include "runtime/value.h"

struct PortLayer {
    // After system/options is filled, before the base functions: the device
    // table, the port! dispatcher and the standard-handle ports.
    void (*start)();
    // At exit: every port still open is closed.
    void (*shutdown)();
    // The whole content of a file! or url!: text with LF line ends, or
    // binary; an error! of making the port is answered as is. `directory`,
    // when not null, receives the port's directory.
    Value* (*read_contents)(const Value& source, bool binary, Value* directory);
    // Writes text or binary whole to a file!, url! or port.
    void (*write_contents)(const Value& destination, const Value& data, bool binary);
};
extern PortLayer port_layer;
