#include "platform/ffi.h"

#include <ffi.h>

#include <cstdlib>

namespace {

ffi_type* type_of(FfiKind kind) {
    switch (kind) {
    case FFI_VOID: return &ffi_type_void;
    case FFI_SINT8: return &ffi_type_schar;
    case FFI_SINT16: return &ffi_type_sshort;
    case FFI_SINT32: return &ffi_type_sint32;
    case FFI_SINT64: return &ffi_type_sint64;
    case FFI_FLOAT: return &ffi_type_float;
    case FFI_DOUBLE: return &ffi_type_double;
    case FFI_POINTER: return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

// The cif, then its argument type list.
struct PreparedCall {
    ffi_cif cif;
    ffi_type* types[];
};

bool prepare(PreparedCall* call, FfiKind result, const FfiKind* args, uint32_t arg_count) {
    for (uint32_t i = 0; i < arg_count; i++) call->types[i] = type_of(args[i]);
    return ffi_prep_cif(&call->cif, FFI_DEFAULT_ABI, arg_count, type_of(result), call->types) == FFI_OK;
}

struct Closure {
    ffi_closure* closure;
    FfiHandler handler;
    void* user;
    PreparedCall call;  // last: its type list follows
};

void run_closure(ffi_cif*, void* result, void** args, void* user) {
    const Closure* c = static_cast<const Closure*>(user);
    c->handler(result, args, c->user);
}

}  // namespace

size_t ffi_call_size(uint32_t arg_count) { return sizeof(PreparedCall) + arg_count * sizeof(ffi_type*); }

bool ffi_prepare_call(void* call, FfiKind result, const FfiKind* args, uint32_t arg_count) {
    return prepare(static_cast<PreparedCall*>(call), result, args, arg_count);
}

void ffi_invoke(void* call, void* entry, void* result, void** args) {
    ffi_call(&static_cast<PreparedCall*>(call)->cif, reinterpret_cast<void (*)()>(entry), result, args);
}

void* ffi_make_closure(FfiKind result, const FfiKind* args, uint32_t arg_count, FfiHandler handler, void* user) {
    auto* c = static_cast<Closure*>(std::calloc(1, sizeof(Closure) + arg_count * sizeof(ffi_type*)));
    if (!c) return nullptr;
    void* code = nullptr;
    c->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    c->handler = handler;
    c->user = user;
    if (!c->closure || !prepare(&c->call, result, args, arg_count) ||
        ffi_prep_closure_loc(c->closure, &c->call.cif, run_closure, c, code) != FFI_OK) {
        if (c->closure) ffi_closure_free(c->closure);
        std::free(c);
        return nullptr;
    }
    return code;
}
