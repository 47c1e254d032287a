/*
 * Forwards to the dlopen family; a symbol lookup first clears any pending dlerror text.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

void* dynlib_open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* dynlib_symbol(void* library, const char* name) {
    dlerror();
    return dlsym(library, name);
}

void dynlib_close(void* library) { dlclose(library); }
