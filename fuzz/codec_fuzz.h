// One image decoder on arbitrary bytes: an image, or error 516, never a crash.
// Each codec's target names its decoder and includes this header once.
#pragma once
#include <cstdlib>

#include "fuzz_boot.h"
#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"
#include "runtime/gc.h"
#include "runtime/memory.h"

Value* fuzzed_decoder(const uint8_t* data, uint32_t length);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot_for_fuzzing();
    // Large enough for every seed; smaller, so that no input can ask for gigabytes.
    set_decode_pixel_limit(uint64_t{1} << 22);
    return 0;
}

// On the calling thread: decoding neither recurses nor evaluates.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t depth = protect_depth();
    try {
        fuzzed_decoder(data, static_cast<uint32_t>(size));
    } catch (const ScriptError& e) {
        if (error_code(e.error) != ERR_BAD_IMAGE) std::abort();
    }
    restore_protect_depth(depth);
    // The decoders allocate only under a hold, so the collection they asked
    // for comes here, between inputs, as an evaluation step would run it.
    if (mem.gc_pending) recycle_memory();
    return 0;
}
