/*
 * Turns FfiKind signatures into libffi descriptions and uses them in both directions: ffi_invoke
 * calls out through a prepared block, and closures let C code call in through run_closure, which
 * passes the arguments to the stored handler. libffi is opened on demand, so ffi_prepare_call and
 * ffi_make_closure open it before any type is looked up. ffi_invoke makes no such check and relies
 * on an earlier successful ffi_prepare_call.
 */
#include "platform/ffi.h"

#include <ffi.h>

#include <cstdlib>

#include "platform/lazy_library.h"

namespace {

ffi_type* library_type(const char* name) { return static_cast<ffi_type*>(lazy_library_symbol(ffi_library, name)); }

// The type descriptions are data of the library, found once it is open; in
// the order of FfiKind.
ffi_type* type_of(FfiKind kind) {
    // Filled once, on the first call, so the library has to be open by then. The kind indexes it
    // unchecked: FFI_DOUBLE is 6 and picks the seventh entry.
    static ffi_type* const types[] = {
        library_type("ffi_type_void"),   library_type("ffi_type_sint8"),  library_type("ffi_type_sint16"),
        library_type("ffi_type_sint32"), library_type("ffi_type_sint64"), library_type("ffi_type_float"),
        library_type("ffi_type_double"), library_type("ffi_type_pointer"),
    };
    return types[kind];
}

// The cif, then its argument type list.
struct PreparedCall {
    ffi_cif cif;
    ffi_type* types[];
};

bool prepare(PreparedCall* call, FfiKind result, const FfiKind* args, uint32_t arg_count) {
    for (uint32_t i = 0; i < arg_count; i++) call->types[i] = type_of(args[i]);
    // The cif keeps the pointer to call->types, not a copy, so the list is filled first and stays
    // in the same block.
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
    if (!lazy_library_open(ffi_library)) return false;
    return prepare(static_cast<PreparedCall*>(call), result, args, arg_count);
}

void ffi_invoke(void* call, void* entry, void* result, void** args) {
    ffi_call(&static_cast<PreparedCall*>(call)->cif, reinterpret_cast<void (*)()>(entry), result, args);
}

void* ffi_make_closure(FfiKind result, const FfiKind* args, uint32_t arg_count, FfiHandler handler, void* user) {
    if (!lazy_library_open(ffi_library)) return nullptr;
    auto* c = static_cast<Closure*>(std::calloc(1, sizeof(Closure) + arg_count * sizeof(ffi_type*)));
    if (!c) return nullptr;
    void* code = nullptr;
    // The allocation has two addresses: the writable closure, which is the one to free, and the
    // code address, which is the one C may call.
    c->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    c->handler = handler;
    c->user = user;
    // The order matters: prepare fills the cif that ffi_prep_closure_loc then binds. On success c
    // is kept, because run_closure receives it at every call.
    if (!c->closure || !prepare(&c->call, result, args, arg_count) ||
        ffi_prep_closure_loc(c->closure, &c->call.cif, run_closure, c, code) != FFI_OK) {
        if (c->closure) ffi_closure_free(c->closure);
        std::free(c);
        return nullptr;
    }
    return code;
}
