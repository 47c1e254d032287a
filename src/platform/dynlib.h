// Shared libraries: loading, symbol lookup, unloading.
#pragma once

// The library at `path` with every symbol bound now and kept private to it;
// a name without a slash goes to the loader's search. Null on failure.
void* dynlib_open(const char* path);
// The address of an exported symbol; null when the library has none of that name.
void* dynlib_symbol(void* library, const char* name);
void dynlib_close(void* library);
