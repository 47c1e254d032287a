// What the fuzz targets that scan and evaluate share: the runtime booted far
// enough for the scanner and the evaluator, with the error catalogue of the
// unit tests so that errors are raised as in the running system.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/interp_thread.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/trace.h"
#include "support/error_catalogue.h"

// Memory lives until the process ends by design: no leak report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

inline void boot_for_fuzzing() {
    init_memory();
    init_trace_buffers();
    init_evaluator();
    init_datatype_table();
    fixture::install_error_catalogue();
    init_scan_stack();
}

struct FuzzInput {
    const uint8_t* data;
    uint32_t size;
};

// Each input runs on an interpreter thread, whose large stack the stack
// check is scaled for, as the running system does; `body` gets the FuzzInput.
inline int run_fuzz_input(const uint8_t* data, size_t size, int (*body)(void*)) {
    FuzzInput input{data, static_cast<uint32_t>(size)};
    return run_on_interpreter_thread(body, &input);
}
