// The compress port: data written in pieces is deflated or inflated as it
// comes; update finishes the stream.
#pragma once
#include "runtime/value.h"

Value* compress_port_handler(Value* frame, int command);
