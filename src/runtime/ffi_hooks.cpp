/*
 * Forwards each request through one global table of function pointers, testing the pointer at
 * every call.
 */
#include "runtime/ffi_hooks.h"

#include "runtime/errors.h"

// Static storage starts every pointer null, which the tests below rely on.
FfiHooks ffi_hooks;

Value ffi_open_library(const Value& file) {
    if (!ffi_hooks.open_library) raise_error(ERR_FEATURE_NA);
    return ffi_hooks.open_library(file);
}

// An unfilled hook answers false here instead of raising an error.
bool ffi_library_is_open(uint32_t slot) { return ffi_hooks.library_is_open && ffi_hooks.library_is_open(slot); }

Value ffi_make_routine(const Value& spec, const Value& library, const Value& name) {
    if (!ffi_hooks.make_routine) raise_error(ERR_FEATURE_NA);
    return ffi_hooks.make_routine(spec, library, name);
}

void* ffi_callback_entry(const Value& function, const Value& callback_spec) {
    if (!ffi_hooks.callback_entry) raise_error(ERR_FEATURE_NA);
    return ffi_hooks.callback_entry(function, callback_spec);
}
