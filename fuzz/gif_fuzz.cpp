// The GIF decoder on arbitrary bytes: an image, or error 516, never a crash.
#include <cstdlib>

#include "fuzz_boot.h"
#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot_for_fuzzing();
    // Large enough for every seed; smaller, so that no input can ask for gigabytes.
    set_decode_pixel_limit(uint64_t{1} << 22);
    return 0;
}

namespace {

// On the calling thread: decoding neither recurses nor evaluates.
int decode_one(const uint8_t* data, uint32_t size) {
    const uint32_t depth = protect_depth();
    try {
        decode_gif(data, size);
    } catch (const ScriptError& e) {
        if (error_code(e.error) != ERR_BAD_IMAGE) std::abort();
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    return decode_one(data, static_cast<uint32_t>(size));
}
