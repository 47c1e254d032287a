// Serialized values: the #[...] forms that mold/all writes and the scanner
// reads back.
#pragma once

#include "runtime/series.h"

// The block holds the values between `#[` and `]`, its words bound globally.
// False when the form names no value that can be built this way.
bool construct_serialized(Value& out, Series* block);
