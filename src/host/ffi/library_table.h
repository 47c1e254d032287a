// The libraries loaded by scripts: a library! value names its slot of the
// table, so freeing one shows in every copy and in the routines made from it.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// Loads the file (make library!, load/library): a file that exists where the
// script's directory resolves it is loaded from there, any other name without
// a slash goes to the loader's search. 500 when it cannot be loaded.
Value open_library(const Value& file);
bool library_is_open(uint32_t slot);
void* library_handle(uint32_t slot);  // null once freed
// Unloads the library; the slot keeps its load number.
void free_library(uint32_t slot);
