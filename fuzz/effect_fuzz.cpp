// libFuzzer target: the input text, scanned into a block, is the effect of
// a small face rendered with to image!, through the running system. The
// first byte picks the face: bit 0 gives it an image with transparency, bit
// 1 a scale of 2 (a span twice its size). Any error the language defines is
// fine; a crash, a hang, a sanitizer report or another exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

const char* const definitions =
    "fuzz-image: make image! [5x4 #{"
    "FF000000FF000000FF00FFFFFF000000808080404040C0C0C0102030"
    "FF000000FF000000FF00FFFFFF000000808080404040C0C0C0102030"
    "} #{00FF80FF0000000000000000000000FF80FF0000}]\n"
    "effect-fuzz: func [text mode] [to image! make face [size: 9x7 edge: none color: 10.20.30 "
    "span: either mode and 2 = 2 [18x14] [none] image: either mode and 1 = 1 [fuzz-image] [none] "
    "effect: to block! text]]";

int effect_input(void* p) {
    boot_system_once(definitions);
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size == 0) return 0;
    run_guarded([in] {
        const int32_t mode = in->data[0] & 3;
        call_with_text("effect-fuzz", in->data + 1, static_cast<uint32_t>(in->size - 1), &mode);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, effect_input);
}
