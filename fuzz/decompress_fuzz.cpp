// decompress on arbitrary bytes: it either refuses them with 316 or 321, or
// gives exactly as many bytes as the trailer announces, which pack and unpack
// back to themselves.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_boot.h"
#include "runtime/compress.h"

namespace {

uint32_t trailer_of(const uint8_t* data, size_t size) {
    uint32_t n = 0;
    for (int i = 0; i < 4; i++) n |= uint32_t{data[size - 4 + i]} << (8 * i);
    return n;
}

void check_round_trip(Series* text) {
    Series* packed = zlib_press(text, 0, true);
    save_series(packed);
    Series* back = zlib_press(packed, 0, false);
    if (back->tail != text->tail || std::memcmp(back->data, text->data, text->tail) != 0) std::abort();
}

}  // namespace

// Booted with the error catalogue: a refused input raises its error instead
// of ending the process with a boot error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot_for_fuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    const uint32_t depth = protect_depth();
    Series* packed = make_bytes(data, static_cast<uint32_t>(size));
    save_series(packed);
    try {
        Series* text = zlib_press(packed, 0, false);
        save_series(text);
        if (size < 4 || text->tail != trailer_of(data, size) || text->data[text->tail] != 0) std::abort();
        check_round_trip(text);
    } catch (const ScriptError& e) {
        const int code = error_code(e.error);
        if (code != ERR_NO_MEMORY && code != ERR_BAD_PRESS) std::abort();
    }
    restore_protect_depth(depth);
    return 0;
}
