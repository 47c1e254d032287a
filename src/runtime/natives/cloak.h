// encloak and decloak: the language's own data scrambler (not encryption).
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

// Scrambles (or, with `undo`, unscrambles) n bytes in place; an empty key
// stands for the default key, and unless `raw` the key is hashed first.
void cloak_data(uint8_t* data, uint32_t n, const uint8_t* key, uint32_t key_length, bool raw, bool undo);

Value* native_encloak(Value* args, Cursor& cursor);  // encloak data key /with
Value* native_decloak(Value* args, Cursor& cursor);  // decloak data key /with
