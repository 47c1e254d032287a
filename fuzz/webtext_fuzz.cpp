// libFuzzer target: the web texts that scripts decode, through the functions
// of the running system: decode-cgi (query strings) and parse-xml. The first
// byte picks the function (bit 0 set: parse-xml); the rest is the text. The
// system boots as the program does, up to its components. Any error the
// language defines is fine; a crash, a hang, a sanitizer report or another
// exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

int webtext_input(void* p) {
    boot_system_once(nullptr);
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size == 0) return 0;
    run_guarded([in] {
        call_with_text(in->data[0] & 1 ? "parse-xml" : "decode-cgi", in->data + 1, in->size - 1);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, webtext_input);
}
