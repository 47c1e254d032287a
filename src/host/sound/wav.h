// WAV data: where its samples lie and their format. Every offset is checked
// against the bytes present, so a short or lying header is refused, never
// read past.
#pragma once
#include <cstddef>
#include <cstdint>

struct WavInfo {
    uint32_t channels;
    int32_t rate;
    uint32_t bits;
    size_t data_offset;  // the first sample byte
    size_t data_length;  // whole frames only, within the bytes present
};

// False when the data breaks the format's rules (the caller's 516).
bool read_wav(const uint8_t* data, size_t length, WavInfo& info);
// 16-bit little-endian signed samples, in place, into the language's order:
// high byte first with its sign bit flipped.
void samples_to_language_order(uint8_t* samples, size_t length);
