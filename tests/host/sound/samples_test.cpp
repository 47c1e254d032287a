// The WAV reader, the choice of format and the conversions, on bytes alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sound/samples.h"
#include "host/sound/wav.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The casts keep the low 16 bits and write the low byte first, as RIFF files store numbers: 22050
// (0x5622) becomes 22 56.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so the four bytes come out little-endian like those of put16.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Takes exactly four characters, so the text must have at least that many; "fmt " needs its
// trailing space.
void put_text(Bytes& b, const char* t) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(t[i]));
}

// The defaults describe a file the reader accepts: mono, 8 bits, 22050 Hz, four sample bytes. A
// test changes just the fields it is about. Stated and present are separate so that a header can
// claim more or fewer bytes than follow it.
struct WavShape {
    uint32_t fmt_size = 16;
    uint32_t channels = 1;
    uint32_t rate = 22050;
    uint32_t bits = 8;
    const char* second = "data";
    uint32_t stated = 4;   // the data chunk's stated size
    uint32_t present = 4;  // sample bytes actually there
};

// Lays out 12 bytes of RIFF header, 8 of fmt chunk header, the fmt fields, 8 of data chunk header
// and then the samples. The RIFF size is written as 0 even for files that must be accepted, so the
// reader may not depend on it.
Bytes wav(const WavShape& w) {
    Bytes b;
    put_text(b, "RIFF");
    put32(b, 0);
    put_text(b, "WAVE");
    put_text(b, "fmt ");
    put32(b, w.fmt_size);
    put16(b, 1);
    put16(b, w.channels);
    put32(b, w.rate);
    // The product is unsigned and wraps: a rate of 0x80000000 with 8 bits gives a field of 0,
    // without undefined behaviour.
    put32(b, w.rate * w.channels * w.bits / 8);
    put16(b, w.channels * w.bits / 8);
    put16(b, w.bits);
    // A lying size is written as it is, with no more bytes than the fields.
    const uint32_t padded = w.fmt_size < 64 ? w.fmt_size + (w.fmt_size & 1) : 16;
    // The fields already take 16 bytes, so only the excess is filled. A size of 17 pads to 18 and
    // adds two zeros; a size of 14 adds nothing and still leaves all 16 field bytes in place.
    for (uint32_t i = 16; i < padded; i++) b.push_back(0);
    put_text(b, w.second);
    put32(b, w.stated);
    for (uint32_t i = 0; i < w.present; i++) b.push_back(static_cast<uint8_t>(i + 1));
    return b;
}

TEST(WavReader, FormatAndDataOfGoodData) {
    WavInfo info{};
    const Bytes b = wav({});
    ASSERT_TRUE(read_wav(b.data(), b.size(), info));
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.bits, 8u);
    // 12 bytes of RIFF header, 8 + 16 for the fmt chunk and 8 for the data chunk's header make 44.
    EXPECT_EQ(info.data_offset, 44u);
    EXPECT_EQ(info.data_length, 4u);
}

TEST(WavReader, AnOddFmtChunkIsFollowedByItsPadByte) {
    WavShape w;
    w.fmt_size = 17;
    const Bytes b = wav(w);
    WavInfo info{};
    ASSERT_TRUE(read_wav(b.data(), b.size(), info));
    // The 17 fmt bytes take 18 with the pad byte, so the samples start at 12 + 8 + 18 + 8 = 46. A
    // reader that skipped only the stated 17 would look for the data chunk one byte early.
    EXPECT_EQ(info.data_offset, 46u);
}

TEST(WavReader, DataIsCappedAtTheBytesPresentAndCutToWholeFrames) {
    struct Case {
        const char* name;
        uint32_t channels, bits, stated, present;
        size_t expected;
    } cases[] = {
        {"stated size past the end", 1, 8, 1000, 6, 6},
        {"partial stereo 16-bit frame dropped", 2, 16, 10, 10, 8},
        {"stated size smaller than present", 1, 16, 4, 10, 4},
    };
    // The length is the smaller of stated and present, rounded down to whole frames. Stereo 16-bit
    // frames take 4 bytes, so 10 bytes hold two frames and give 8.
    for (const Case& c : cases) {
        WavShape w;
        w.channels = c.channels;
        w.bits = c.bits;
        w.stated = c.stated;
        w.present = c.present;
        const Bytes b = wav(w);
        WavInfo info{};
        ASSERT_TRUE(read_wav(b.data(), b.size(), info)) << c.name;
        EXPECT_EQ(info.data_length, c.expected) << c.name;
    }
}

TEST(WavReader, BrokenDataIsRefused) {
    struct Case {
        const char* name;
        WavShape shape;
        size_t cut;  // bytes kept (0: all)
    };
    WavShape list, no_channels, slow, bits24, empty, short_fmt, huge_fmt, partial_only, negative_rate;
    list.second = "LIST";
    no_channels.channels = 0;
    slow.rate = 0;
    bits24.bits = 24;
    // Both sizes go to 0; with only the stated size at 0, four stray sample bytes would still
    // follow.
    empty.stated = empty.present = 0;
    short_fmt.fmt_size = 14;
    // Close to the top of 32 bits: added to the chunk body's offset of 20 in 32-bit arithmetic it
    // would wrap to 4 and seem to lie inside the file.
    huge_fmt.fmt_size = 0xFFFFFFF0u;
    partial_only.bits = 16;
    partial_only.stated = partial_only.present = 1;
    // One more than the largest signed 32-bit value, so it would turn negative in a signed 32-bit
    // rate.
    negative_rate.rate = 0x80000000u;
    const Case cases[] = {
        {"a LIST chunk before the data", list, 0},
        {"no channels", no_channels, 0},
        {"rate 0", slow, 0},
        {"a rate past the integer range", negative_rate, 0},
        {"24 bits", bits24, 0},
        {"no data", empty, 0},
        {"fmt chunk too small for its fields", short_fmt, 0},
        {"fmt chunk larger than the data", huge_fmt, 0},
        {"not one whole frame", partial_only, 0},
        {"cut inside the fmt chunk", {}, 30},
        {"cut inside the data chunk's header", {}, 40},
        {"cut before fmt", {}, 12},
    };
    for (const Case& c : cases) {
        Bytes b = wav(c.shape);
        // The cuts follow the layout of wav(): 30 leaves 10 of the 16 fmt bytes, 40 leaves the
        // data chunk's name without its size, and 12 ends right after "WAVE".
        if (c.cut) b.resize(c.cut);
        WavInfo info{};
        EXPECT_FALSE(read_wav(b.data(), b.size(), info)) << c.name;
    }
}

TEST(WavReader, SixteenBitSamplesTakeTheLanguagesOrder) {
    Bytes b = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF};  // 0, 32767, -32768, -1
    // Works in place: each pair of bytes is swapped to high byte first and the sign bit is
    // flipped, so silence moves from 0 to 0x8000. For example -1 is FF FF in the file and becomes
    // 7F FF.
    samples_to_language_order(b.data(), b.size());
    EXPECT_EQ(b, (Bytes{0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF}));
}

// The mask holds one bit per format. The rows with a single bit set show some of them: 0x001 is
// 11025 mono 8, 0x004 is 11025 stereo 8, 0x010 is 22050 mono 8 and 0x200 is 44100 mono 16.
TEST(FormatChoice, NearestSupportedFormat) {
    struct Case {
        const char* name;
        uint32_t supported;
        SoundFormat given, expected;
    } cases[] = {
        {"all supported: the own format", 0xFFF, {22050, 1, 8}, {22050, 1, 8}},
        {"rate outside the three keeps the format", 0x001, {8000, 2, 16}, {8000, 2, 16}},
        {"44100 stereo 16 falls back to 44100 mono 16", 0x200, {44100, 2, 16}, {44100, 1, 16}},
        {"22050 stereo 8 falls back to 22050 mono 8", 0x010, {22050, 2, 8}, {22050, 1, 8}},
        {"the chain ends at 11025 mono 8", 0x001, {44100, 2, 16}, {11025, 1, 8}},
        {"off the chain: the highest supported", 0x004, {44100, 1, 16}, {11025, 2, 8}},
        {"nothing supported keeps the format", 0x000, {44100, 1, 16}, {44100, 1, 16}},
    };
    for (const Case& c : cases) {
        // The choice is written over the given format, so each row works on its own copy.
        SoundFormat f = c.given;
        wave_pick_format(c.supported, f);
        EXPECT_TRUE(f == c.expected) << c.name << ": got " << f.rate << "/" << f.channels << "/" << f.bits;
    }
}

// A midpoint goes between each two neighbours and nothing after the last frame: 3 frames become 5,
// and those 5 become 9. The call also updates f, which is why the second conversion can start from
// it.
TEST(Conversion, RateDoublingGivesTwoNMinusOneFrames) {
    Bytes s = {10, 20, 30};
    SoundFormat f{11025, 1, 8};
    ASSERT_TRUE(convert_samples(s, f, SoundFormat{22050, 1, 8}));
    EXPECT_EQ(s, (Bytes{10, 15, 20, 25, 30}));
    EXPECT_EQ(f.rate, 22050);
    ASSERT_TRUE(convert_samples(s, f, SoundFormat{44100, 1, 8}));
    EXPECT_EQ(s.size(), 9u);
}

TEST(Conversion, HalvingAveragesPairsOfFrames) {
    Bytes s = {10, 20, 30, 50, 7};
    SoundFormat f{44100, 1, 8};
    ASSERT_TRUE(convert_samples(s, f, SoundFormat{22050, 1, 8}));
    // 10 and 20 give 15, 30 and 50 give 40, and the odd last frame has no partner and is kept as
    // it is.
    EXPECT_EQ(s, (Bytes{15, 40, 7}));
}

TEST(Conversion, ChannelsAndBits) {
    // 16-bit samples in the language's order: 0x8000 is silence.
    Bytes stereo16 = {0x90, 0x00, 0x70, 0x00, 0xFF, 0xFF, 0x00, 0x01};
    SoundFormat f{22050, 2, 16};
    ASSERT_TRUE(convert_samples(stereo16, f, SoundFormat{22050, 1, 16}));
    // Each frame is averaged over its channels: 0x9000 and 0x7000 give 0x8000, and so do 0xFFFF
    // and 0x0001, whose sum of 0x10000 no longer fits 16 bits.
    EXPECT_EQ(stereo16, (Bytes{0x80, 0x00, 0x80, 0x00}));
    ASSERT_TRUE(convert_samples(stereo16, f, SoundFormat{22050, 1, 8}));
    EXPECT_EQ(stereo16, (Bytes{0x80, 0x80}));

    Bytes mono8 = {0x10, 0xF0};
    SoundFormat g{11025, 1, 8};
    ASSERT_TRUE(convert_samples(mono8, g, SoundFormat{11025, 2, 16}));
    // Going up to 16 bits puts the old byte in the high half with a zero below it, and the mono
    // sample is repeated for both channels: 0x10 becomes 10 00 10 00.
    EXPECT_EQ(mono8, (Bytes{0x10, 0x00, 0x10, 0x00, 0xF0, 0x00, 0xF0, 0x00}));
}

TEST(Conversion, ImpossibleChangesAreRefused) {
    struct Case {
        const char* name;
        SoundFormat from, to;
    } cases[] = {
        {"two channels to three", {22050, 2, 8}, {22050, 3, 8}},
        {"8 bits to 24", {22050, 1, 8}, {22050, 1, 24}},
        {"a rate that is no power-of-two step", {22050, 1, 8}, {32000, 1, 8}},
        {"a rate of 0", {22050, 1, 8}, {0, 1, 8}},
    };
    for (const Case& c : cases) {
        Bytes s = {1, 2, 3, 4};
        SoundFormat f = c.from;
        EXPECT_FALSE(convert_samples(s, f, c.to)) << c.name;
    }
}

TEST(DeviceSamples, LittleEndianSignedScaledByTheGain) {
    // At the full gain of 65535 the values stay as they are, so the first check shows the change
    // of byte order and sign alone.
    const Bytes language = {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00};  // 32767, -32768, 0
    EXPECT_EQ(device_samples(language.data(), language.size(), SoundFormat{44100, 1, 16}, 65535),
              (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}));
    // Half gain truncates toward zero: 32767 -> 16383, -32768 -> -16383.
    EXPECT_EQ(device_samples(language.data(), language.size(), SoundFormat{44100, 1, 16}, 32767),
              (Bytes{0xFF, 0x3F, 0x01, 0xC0, 0x00, 0x00}));
    // 8-bit samples stay unsigned around 0x80, so a gain of 0 must give 0x80 and not 0.
    const Bytes eight = {0xFF, 0x00, 0x80};
    EXPECT_EQ(device_samples(eight.data(), eight.size(), SoundFormat{11025, 1, 8}, 0), (Bytes{0x80, 0x80, 0x80}));
}

}  // namespace
