// The machine-stack depth check of the evaluator, deep copies and mold.
#pragma once
#include <cstdint>

// Records the stack base of the interpreter thread; depths are measured from it.
void set_stack_base(const void* base);
// Raises 902 once inside the margin zone; past the hard limit it is fatal error 2.
void check_stack();
uint64_t stack_depth();
