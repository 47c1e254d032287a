// libFuzzer target: arbitrary text through the scanner and every value
// scanner. Any error the language defines is fine; a crash, a sanitizer
// report or another exception is a finding.
#include <cstddef>
#include <cstdint>

#include "platform/interp_thread.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/scan_values.h"
#include "runtime/trace.h"
#include "support/error_catalogue.h"

// Memory lives until the process ends by design: no leak report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

bool boot() {
    init_memory();
    init_trace_buffers();
    init_evaluator();
    init_datatype_table();
    // The error catalogue of the unit tests: scan errors are raised as they are in the running system.
    fixture::install_error_catalogue();
    init_scan_stack();
    return true;
}

using ValueScanner = const uint8_t* (*)(const uint8_t*, uint32_t, Value&);
constexpr ValueScanner value_scanners[] = {
    scan_integer, scan_decimal, scan_money, scan_time, scan_date, scan_char, scan_string,
    scan_binary,  scan_pair,    scan_tuple, scan_file, scan_email, scan_url,
};

struct Input {
    const uint8_t* data;
    uint32_t size;
};

int scan_input(void* p) {
    const auto* input = static_cast<const Input*>(p);
    const uint8_t* data = input->data;
    const uint32_t n = input->size;
    try {
        scan_source(data, n);
    } catch (const ScriptError&) {
    }
    for (ValueScanner scanner : value_scanners) {
        Value out{};
        try {
            const uint8_t* after = scanner(data, n, out);
            if (after && (after < data || after > data + n)) __builtin_trap();
        } catch (const ScriptError&) {
        }
    }
    for (int base : {2, 16, 64}) {
        Value out{};
        decode_binary_base(data, n, out, base, 0);
    }
    return 0;
}

}  // namespace

// Each input runs on an interpreter thread, whose large stack the stack
// check is scaled for, as every scan of the running system does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    Input input{data, static_cast<uint32_t>(size)};
    return run_on_interpreter_thread(scan_input, &input);
}
