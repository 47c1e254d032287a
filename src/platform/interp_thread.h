// The interpreter runs on its own thread with a large stack; a real overflow of
// that stack (a guard-page fault) becomes the fatal stack-overflow exit.
#pragma once

constexpr unsigned long INTERPRETER_STACK_BYTES = 64ul << 20;

// Runs fn(arg) on the interpreter thread, waits for it and returns its result.
int run_on_interpreter_thread(int (*fn)(void*), void* arg);
