// The checksum port: data written in pieces, the digest read after update.
#pragma once
#include "runtime/value.h"

Value* checksum_port_handler(Value* frame, int command);
