// Sound samples as scripts hold them: interleaved frames, 8-bit unsigned, or
// 16-bit high byte first with the sign bit flipped (the signed value plus
// 0x8000). The format choice, the conversions between formats and the bytes
// the output device takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SoundFormat {
    int32_t rate;
    uint32_t channels;
    uint32_t bits;
};

inline bool operator==(const SoundFormat& a, const SoundFormat& b) {
    return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

// The nearest of the standard formats in `supported` (bit i: rate
// 11025 << (i / 4), stereo when i & 2, 16 bits when i & 1), in place. A rate
// other than 11025, 22050 or 44100, or nothing supported, keeps the format.
void wave_pick_format(uint32_t supported, SoundFormat& format);

// Converts whole frames to the target format in place: channels 1 and 2 into
// each other, bits 8 and 16 into each other, the rate by factors of two.
// False (the caller's 305) for any other change.
bool convert_samples(std::vector<uint8_t>& samples, SoundFormat& format, const SoundFormat& target);

// The device's bytes of whole frames (16-bit samples little-endian signed),
// scaled by gain / 65535.
std::vector<uint8_t> device_samples(const uint8_t* samples, size_t length, const SoundFormat& format, uint32_t gain);
