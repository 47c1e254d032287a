// libFuzzer target: script text through the loader of the running system:
// load, load/header, load/next and script?, picked by the first byte's low
// two bits. A header is data: loading runs none of its code. Any error the
// language defines is fine; a crash, a hang, a sanitizer report or another
// exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

const char* const definitions =
    "load-fuzz: func [text mode] [switch mode [0 [load text] 1 [load/header text] 2 [load/next text] "
    "3 [script? text]]]";

int load_input(void* p) {
    boot_system_once(definitions);
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size == 0) return 0;
    run_guarded([in] {
        const int32_t mode = in->data[0] & 3;
        call_with_text("load-fuzz", in->data + 1, static_cast<uint32_t>(in->size - 1), &mode);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, load_input);
}
