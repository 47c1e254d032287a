// The machine-stack depth check of the evaluator, deep copies and mold.
#pragma once
#include <cstdint>

// Records the stack base of the interpreter thread; depths are measured from it.
void set_stack_base(const void* base);
// Below this address a check takes the slow way: the margin zone, or any
// depth while the 902 it raised there is still standing (null until the base
// is known: no checks).
extern const char* stack_check_address;
void check_stack_slowly(const char* here);
// Raises 902 once inside the margin zone; past the hard limit it is fatal error 2.
inline void check_stack() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (here <= stack_check_address) [[unlikely]]
        check_stack_slowly(here);
}
uint64_t stack_depth();
