// The WAV reader on arbitrary bytes: it refuses or names samples that lie
// inside the data, and those samples go through the language's order, every
// conversion between the standard formats and the device's bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/sound/samples.h"
#include "host/sound/wav.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    WavInfo info{};
    if (!read_wav(data, size, info)) return 0;
    if (info.data_offset + info.data_length > size || info.data_length == 0) std::abort();
    std::vector<uint8_t> samples(data + info.data_offset, data + info.data_offset + info.data_length);
    if (info.bits == 16) samples_to_language_order(samples.data(), samples.size());
    if (info.channels > 2) return 0;
    const SoundFormat own{info.rate, info.channels, info.bits};
    for (uint32_t i = 0; i < 12; i++) {
        SoundFormat target = own;
        wave_pick_format(1u << i, target);
        std::vector<uint8_t> copy = samples;
        SoundFormat format = own;
        if (convert_samples(copy, format, target) && !(format == target)) std::abort();
        const size_t frame = size_t{format.channels} * (format.bits / 8);
        if (copy.size() % frame) std::abort();
        if (device_samples(copy.data(), copy.size(), format, 40000).size() != copy.size()) std::abort();
    }
    return 0;
}
