// libFuzzer target: arbitrary text through the scanner and every value
// scanner. Any error the language defines is fine; a crash, a sanitizer
// report or another exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_boot.h"
#include "runtime/scan_values.h"

namespace {

bool boot() {
    boot_for_fuzzing();
    return true;
}

using ValueScanner = const uint8_t* (*)(const uint8_t*, uint32_t, Value&);
constexpr ValueScanner value_scanners[] = {
    scan_integer, scan_decimal, scan_money, scan_time, scan_date, scan_char, scan_string,
    scan_binary,  scan_pair,    scan_tuple, scan_file, scan_email, scan_url,
};

int scan_input(void* p) {
    const auto* input = static_cast<const FuzzInput*>(p);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    return run_fuzz_input(data, size, scan_input);
}
