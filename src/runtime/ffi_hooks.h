// What the runtime's library!, routine! and struct! code needs of the host:
// loading libraries, making routines and the C entries of callbacks. The host
// fills the table at start-up; until then these features are not available.
// (Calling a routine goes through the evaluator's routine_hook.)
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct FfiHooks {
    // A library! of the file (make library!, to library!, load/library).
    Value (*open_library)(const Value& file);
    bool (*library_is_open)(uint32_t slot);
    // A routine! of the spec, the library and the entry name.
    Value (*make_routine)(const Value& spec, const Value& library, const Value& name);
    // The C entry of a callback field set to the function, by the callback's
    // own spec; each call takes the next callback slot.
    void* (*callback_entry)(const Value& function, const Value& callback_spec);
};
extern FfiHooks ffi_hooks;

// Each hook, or 328 when the host has not filled it.
Value ffi_open_library(const Value& file);
bool ffi_library_is_open(uint32_t slot);
Value ffi_make_routine(const Value& spec, const Value& library, const Value& name);
void* ffi_callback_entry(const Value& function, const Value& callback_spec);
