// Calls of C functions by a prepared description of their argument and result
// types, and closures: C entry addresses that run a handler with the C arguments.
#pragma once
#include <cstddef>
#include <cstdint>

enum FfiKind : uint8_t { FFI_VOID, FFI_SINT8, FFI_SINT16, FFI_SINT32, FFI_SINT64, FFI_FLOAT, FFI_DOUBLE, FFI_POINTER };

// A prepared call lives in memory that its caller owns (ffi_call_size bytes,
// 8-byte aligned). It points into itself, so it must not move once prepared.
size_t ffi_call_size(uint32_t arg_count);
bool ffi_prepare_call(void* call, FfiKind result, const FfiKind* args, uint32_t arg_count);
// args[i] points at argument i. An integer result fills the whole of a 64-bit
// word, sign-extended; `result` has room for 16 bytes.
void ffi_invoke(void* call, void* entry, void* result, void** args);

// Runs with the closure's C arguments (args[i] points at argument i). It
// writes an integer result as a whole 64-bit word, a float as a float, a
// double or a pointer as itself.
using FfiHandler = void (*)(void* result, void** args, void* user);
// A C entry of the given types that calls handler(result, args, user); it
// lives as long as the process. Null when it cannot be made.
void* ffi_make_closure(FfiKind result, const FfiKind* args, uint32_t arg_count, FfiHandler handler, void* user);
