/*
 * Picks a playable format, converts sample buffers to it and produces the bytes for the output
 * device. A conversion first checks that the rate can be reached, then changes channels, bits and
 * rate in that order, each step replacing the buffer and updating the format to match it. The
 * steps read and write samples as unsigned numbers with silence at the middle of the range; only
 * device_samples turns 16-bit ones into signed values.
 */
#include "host/sound/samples.h"

namespace {

constexpr uint32_t STANDARD_FORMATS = 12;
// Where the search goes when a format is missing; 0 ends it.
constexpr uint32_t fallback[STANDARD_FORMATS] = {0, 0, 0, 1, 0, 1, 4, 5, 4, 5, 8, 9};

int rate_row(int32_t rate) {
    switch (rate) {
    case 11025: return 0;
    case 22050: return 1;
    case 44100: return 2;
    default: return -1;
    }
}

// Because 16-bit samples are unsigned here, two can be added and halved with no care for signs:
// 0x8000 and 0x8002 average to 0x8001.
uint32_t sample_at(const uint8_t* p, uint32_t bits) { return bits == 16 ? uint32_t{p[0]} << 8 | p[1] : p[0]; }

void put_sample(uint8_t* p, uint32_t bits, uint32_t v) {
    if (bits == 16) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    } else {
        p[0] = static_cast<uint8_t>(v);
    }
}

size_t frame_size(const SoundFormat& f) { return size_t{f.channels} * (f.bits / 8); }

// Each output frame the average of two input frames, sample by sample.
void average_frames(const uint8_t* a, const uint8_t* b, uint8_t* out, const SoundFormat& f) {
    const size_t unit = f.bits / 8;
    for (uint32_t c = 0; c < f.channels; c++)
        put_sample(out + c * unit, f.bits, (sample_at(a + c * unit, f.bits) + sample_at(b + c * unit, f.bits)) / 2);
}

// A refused change returns before s or f is touched. Mono to stereo writes each sample twice;
// stereo to mono averages the pair, rounding down.
bool convert_channels(std::vector<uint8_t>& s, SoundFormat& f, uint32_t channels) {
    if (f.channels == channels) return true;
    const size_t unit = f.bits / 8;
    const size_t frames = s.size() / frame_size(f);
    std::vector<uint8_t> out;
    if (f.channels == 1 && channels == 2) {
        out.resize(frames * 2 * unit);
        for (size_t i = 0; i < frames; i++)
            for (size_t k = 0; k < unit; k++) out[i * 2 * unit + k] = out[i * 2 * unit + unit + k] = s[i * unit + k];
    } else if (f.channels == 2 && channels == 1) {
        out.resize(frames * unit);
        for (size_t i = 0; i < frames; i++) {
            const uint8_t* frame = s.data() + i * 2 * unit;
            put_sample(out.data() + i * unit, f.bits, (sample_at(frame, f.bits) + sample_at(frame + unit, f.bits)) / 2);
        }
    } else {
        return false;
    }
    s.swap(out);
    f.channels = channels;
    return true;
}

bool convert_bits(std::vector<uint8_t>& s, SoundFormat& f, uint32_t bits) {
    if (f.bits == bits) return true;
    std::vector<uint8_t> out;
    if (f.bits == 8 && bits == 16) {
        out.resize(s.size() * 2);
        // Only the high byte is set, as resize has zeroed the low one: silence 0x80 becomes
        // 0x8000. The way back keeps the high byte and drops the low.
        for (size_t i = 0; i < s.size(); i++) out[2 * i] = s[i];
    } else if (f.bits == 16 && bits == 8) {
        out.resize(s.size() / 2);
        for (size_t i = 0; i < out.size(); i++) out[i] = s[2 * i];
    } else {
        return false;
    }
    s.swap(out);
    f.bits = bits;
    return true;
}

void halve_rate(std::vector<uint8_t>& s, SoundFormat& f) {
    const size_t unit = frame_size(f);
    const size_t frames = s.size() / unit;
    // Rounded up to make room for an odd last frame: 5 frames give 3, two averages and the last
    // one copied.
    std::vector<uint8_t> out((frames + 1) / 2 * unit);
    for (size_t i = 0; i < frames / 2; i++) average_frames(&s[2 * i * unit], &s[(2 * i + 1) * unit], &out[i * unit], f);
    // An odd last frame has no partner: it stays as it is.
    if (frames % 2) std::copy(s.end() - static_cast<std::ptrdiff_t>(unit), s.end(), out.end() - static_cast<std::ptrdiff_t>(unit));
    s.swap(out);
    f.rate /= 2;
}

void double_rate(std::vector<uint8_t>& s, SoundFormat& f) {
    const size_t unit = frame_size(f);
    const size_t frames = s.size() / unit;
    // An average goes between neighbours only, so 3 frames give 5, not 6: the originals at 0, 2
    // and 4, the averages at 1 and 3. The test for no frames keeps the subtraction from wrapping.
    std::vector<uint8_t> out(frames ? (2 * frames - 1) * unit : 0);
    for (size_t i = 0; i < frames; i++) {
        std::copy(&s[i * unit], &s[i * unit] + unit, &out[2 * i * unit]);
        if (i + 1 < frames) average_frames(&s[i * unit], &s[(i + 1) * unit], &out[(2 * i + 1) * unit], f);
    }
    s.swap(out);
    f.rate *= 2;
}

}  // namespace

void wave_pick_format(uint32_t supported, SoundFormat& format) {
    const int row = rate_row(format.rate);
    if (row < 0) return;
    // The format's bit number in supported: 44100 stereo 16-bit is 2 + 1 + 8 = 11.
    const uint32_t own = (format.channels == 2 ? 2 : 0) + (format.bits == 16 ? 1 : 0) + 4 * static_cast<uint32_t>(row);
    int chosen = -1;
    // From 11 the search tries 9, 5, 1 and 0: stereo goes first, then the rate, and 16 bits last.
    // Each fallback is a lower number, so the walk must reach 0.
    for (uint32_t i = own;; i = fallback[i]) {
        if (supported & (1u << i)) {
            chosen = static_cast<int>(i);
            break;
        }
        if (i == 0) break;
    }
    // Nothing on the fallback path is supported, so the highest supported format is taken, even
    // one above the sound's own.
    for (int i = STANDARD_FORMATS - 1; chosen < 0 && i >= 0; i--)
        if (supported & (1u << i)) chosen = i;
    if (chosen < 0) return;
    format.channels = (chosen & 2) ? 2 : 1;
    format.bits = (chosen & 1) ? 16 : 8;
    format.rate = 11025 << (chosen / 4);
}

bool convert_samples(std::vector<uint8_t>& samples, SoundFormat& format, const SoundFormat& target) {
    // The rates first, on their own: an impossible change touches nothing.
    int64_t rate = format.rate;
    while (target.rate > 0 && int64_t{target.rate} * 2 <= rate) rate /= 2;
    while (target.rate > 0 && rate * 2 <= target.rate) rate *= 2;
    // From 44100, a target of 11025 is reached in two halvings; from 8000, a target of 44100 stops
    // at 32000 and is refused.
    if (rate != target.rate) return false;
    // A partial last frame is cut so that the steps below see whole frames: 10 bytes of 16-bit
    // stereo become 8. The format must have a nonzero frame size.
    samples.resize(samples.size() - samples.size() % frame_size(format));
    if (!convert_channels(samples, format, target.channels) || !convert_bits(samples, format, target.bits)) return false;
    while (target.rate > 0 && int64_t{target.rate} * 2 <= format.rate) halve_rate(samples, format);
    while (target.rate > 0 && int64_t{format.rate} * 2 <= target.rate) double_rate(samples, format);
    return format.rate == target.rate;
}

std::vector<uint8_t> device_samples(const uint8_t* p, size_t length, const SoundFormat& f, uint32_t gain) {
    const size_t n = length - length % frame_size(f);
    std::vector<uint8_t> out(n);
    if (f.bits == 16) {
        for (size_t i = 0; i < n; i += 2) {
            const int32_t v = static_cast<int32_t>(sample_at(p + i, 16)) - 0x8000;
            // The 64-bit product stays signed; an int32_t times the unsigned gain would turn
            // negative samples into large positive numbers. With gain 32767, sample 0xC000 is
            // 16384, scales to 8191 and goes out as bytes FF 1F. A gain above 65535 could leave
            // the 16-bit range.
            const int32_t scaled = static_cast<int32_t>(int64_t{v} * gain / 65535);
            const auto word = static_cast<uint16_t>(scaled);
            out[i] = static_cast<uint8_t>(word);
            out[i + 1] = static_cast<uint8_t>(word >> 8);
        }
    } else {
        for (size_t i = 0; i < n; i++)
            out[i] = static_cast<uint8_t>(128 + static_cast<int32_t>(int64_t{int32_t{p[i]} - 128} * gain / 65535));
    }
    return out;
}
