// Sound output: one stream of PCM buffers played in the order written. It is
// ALSA's default device when that opens, else a null sink that plays nothing
// but holds each buffer for as long as it would sound, so that completion
// keeps the same time with no sound card.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct AudioFormat {
    uint32_t rate;      // frames per second
    uint32_t channels;  // 1 or 2
    uint32_t bits;      // 8: unsigned samples; 16: signed little-endian
};

// The standard formats the output takes: bit i stands for rate
// 11025 << (i / 4), stereo when i & 2, 16 bits when i & 1.
uint32_t audio_standard_formats();

// Runs on the loop's thread each time a buffer has played.
using AudioDoneHandler = void (*)();

// Opens the output in the format; false when it cannot take it.
bool audio_open(const AudioFormat& format, AudioDoneHandler done);
bool audio_is_open();
AudioFormat audio_open_format();
// Queues whole frames; false when the output refuses them.
bool audio_write(std::vector<uint8_t>&& samples);
// Buffers written and not yet played (those whose time has come are let go first).
size_t audio_pending();
// Stops at once and lets every buffer go without playing the rest.
void audio_close();
