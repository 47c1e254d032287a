/*
 * Accepts a RIFF file only when its data chunk follows the fmt chunk directly, and reports the
 * format with the span of its samples. A separate pass reorders 16-bit samples in place.
 */
#include "host/sound/wav.h"

#include <cstring>

namespace {

uint32_t u16_at(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t u32_at(const uint8_t* p) { return u16_at(p) | u16_at(p + 2) << 16; }

}  // namespace

bool read_wav(const uint8_t* data, size_t length, WavInfo& info) {
    if (length < 36 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0 ||
        std::memcmp(data + 12, "fmt ", 4) != 0)
        return false;
    // Held in 64 bits so that a size near 2^32 cannot wrap the sums below.
    const uint64_t fmt_size = u32_at(data + 16);
    // The fields read lie inside the fmt chunk, and the chunk inside the data.
    if (fmt_size < 16 || 20 + fmt_size > length) return false;
    // These fields are written before the later checks, so info counts only when the answer is
    // true.
    info.channels = u16_at(data + 22);
    info.rate = static_cast<int32_t>(u32_at(data + 24));
    info.bits = u16_at(data + 34);
    // A chunk of odd size is followed by a pad byte.
    const uint64_t next = 20 + fmt_size + (fmt_size & 1);
    if (next + 8 > length || std::memcmp(data + next, "data", 4) != 0) return false;
    if (info.channels == 0 || info.rate < 1 || (info.bits != 8 && info.bits != 16)) return false;
    const uint64_t present = length - (next + 8);
    uint64_t size = u32_at(data + next + 4);
    if (size > present) size = present;
    const uint64_t frame = uint64_t{info.channels} * (info.bits / 8);
    // With 16-bit stereo a frame is 4 bytes, so 10 bytes count as 8.
    size -= size % frame;
    if (size == 0) return false;
    info.data_offset = static_cast<size_t>(next + 8);
    info.data_length = static_cast<size_t>(size);
    return true;
}

void samples_to_language_order(uint8_t* p, size_t length) {
    for (size_t i = 0; i + 1 < length; i += 2) {
        const uint8_t low = p[i];
        // The sample 0x1234, stored as 34 12, becomes 92 34.
        p[i] = static_cast<uint8_t>(p[i + 1] ^ 0x80);
        p[i + 1] = low;
    }
}
