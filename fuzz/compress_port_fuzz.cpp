// The compress port's inflating stream fed arbitrary bytes in arbitrary
// pieces (the first bytes of the input give the piece sizes): it never
// gives more than it may, and when it finishes cleanly it gives exactly
// what the one-shot decompress gives, as many bytes as the trailer says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/devices/press_stream.h"
#include "runtime/compress.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr size_t OUTPUT_LIMIT = size_t{1} << 26;

struct Output {
    std::string bytes;
    bool too_much = false;
};

void put(void* context, const uint8_t* bytes, uint32_t n) {
    auto* out = static_cast<Output*>(context);
    if (out->bytes.size() + n > OUTPUT_LIMIT) {
        out->too_much = true;
        return;
    }
    out->bytes.append(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_memory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const bool packed = data[0] & 1;
    const uint8_t piece_seed = data[1];
    const uint8_t* stream = data + 2;
    const size_t n = size - 2;
    PressStream s;
    if (!press_open(s, false, packed)) return 0;
    Output out;
    const PressSink sink{put, &out};
    PressResult r = PRESS_OK;
    size_t at = 0;
    uint32_t step = piece_seed;
    while (at < n && r == PRESS_OK && !out.too_much) {
        step = step * 1103515245u + 12345u;
        size_t piece = 1 + (step >> 16) % 97;
        if (piece > n - at) piece = n - at;
        r = press_write(s, stream + at, static_cast<uint32_t>(piece), sink);
        at += piece;
    }
    if (r == PRESS_OK && !out.too_much) r = press_finish(s, sink);
    press_close(s);
    if (r != PRESS_OK || out.too_much || !packed) return 0;
    // A clean finish agrees with the one-shot decompress.
    const uint32_t depth = protect_depth();
    Series* whole = make_bytes(stream, static_cast<uint32_t>(n));
    save_series(whole);
    try {
        Series* text = zlib_press(whole, 0, false);
        if (text->tail != out.bytes.size() || std::memcmp(text->data, out.bytes.data(), text->tail) != 0) std::abort();
    } catch (const ScriptError& e) {
        // The one-shot refuses streams whose size it finds implausible; that is all it may refuse.
        if (error_code(e.error) != ERR_BAD_PRESS && error_code(e.error) != ERR_NO_MEMORY) std::abort();
    }
    restore_protect_depth(depth);
    return 0;
}
