// The checksum, compress and decompress natives.
#pragma once
#include "runtime/dispatch.h"

// checksum data /tcp /secure /hash size /method word /key key-value
Value* native_checksum(Value* args, Cursor& cursor);
// compress data: any-string! -> binary!
Value* native_compress(Value* args, Cursor& cursor);
// decompress data: binary! -> string!
Value* native_decompress(Value* args, Cursor& cursor);
