/*
 * Packs and unpacks byte series and checks the packed layout: a zlib stream followed by a
 * four-byte length. Two unpacking paths run over the same inputs, the general zlib_press and the
 * decompress_script used for packed scripts, and their answers are compared where they agree and
 * where they differ. Helpers carry packed data between steps as std::string, so it can be damaged
 * byte by byte and outlives the protection of the series it came from.
 */
#include "runtime/compress.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/natives/checksum.h"

namespace {

// The length comes from the tail, so NUL bytes inside the data are kept.
std::string text_of(const Series* s) { return std::string(reinterpret_cast<const char*>(s->data), s->tail); }

// Keeps the series it is given safe from the collector until the scope ends.
struct Protected {
    // Read when the guard is constructed, before keep() can save anything. The destructor
    // therefore releases everything saved since, also when an exception leaves the scope.
    uint32_t depth = protect_depth();
    ~Protected() { restore_protect_depth(depth); }
    // Hands the same pointer back, so a freshly made series can be protected in the expression
    // that makes it.
    Series* keep(Series* s) {
        save_series(s);
        return s;
    }
};

// `script`: unpacked as the program's own packed scripts are.
int raised_code(const std::string& packed, bool script = false) {
    Protected guard;
    Series* s = guard.keep(make_bytes(packed.data(), static_cast<uint32_t>(packed.size())));
    try {
        if (script)
            decompress_script(s);
        else
            zlib_press(s, 0, false);
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    // 0 stands for an unpacking that raised nothing; the unpacked result itself is dropped.
    return 0;
}

std::string packed_form(const std::string& text) {
    Protected guard;
    Series* s = guard.keep(make_bytes(text.data(), static_cast<uint32_t>(text.size())));
    // The bytes are copied into the string before the guard lets go of the series.
    return text_of(zlib_press(s, 0, true));
}

std::string with_trailer(std::string packed, uint32_t length) {
    // Overwrites the last four bytes, low byte first: 10 becomes 0A 00 00 00. The input needs at
    // least four bytes, or the subtraction wraps.
    for (int i = 0; i < 4; i++) packed[packed.size() - 4 + i] = static_cast<char>(length >> (8 * i));
    return packed;
}

TEST(Compress, RoundTrips) {
    // A fixed generator makes the same megabyte on each run. Every third byte can take any value
    // and the others are letters from a to h, so the text packs only in part.
    std::string megabyte;
    uint32_t x = 1;
    for (int i = 0; i < (1 << 20); i++) {
        x = x * 1103515245 + 12345;
        megabyte += static_cast<char>(i % 3 ? 'a' + (x >> 16) % 8 : x >> 24);
    }
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"short text", "hello, hello, hello world"},
        {"NUL bytes", std::string("a\0b\0\0c", 6)},
        {"over the 10,000-byte area rule", std::string(10001, 'z')},
        {"1 MB", megabyte},
    };
    for (const Case& c : cases) {
        Protected guard;
        Series* text = guard.keep(make_bytes(c.text.data(), static_cast<uint32_t>(c.text.size())));
        Series* packed = guard.keep(zlib_press(text, 0, true));
        Series* back = decompress_script(packed);
        EXPECT_EQ(back->tail, c.text.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole megabyte.
        EXPECT_TRUE(text_of(back) == c.text) << c.name << ": contents differ";
        EXPECT_EQ(back->data[back->tail], 0) << c.name << ": not NUL-terminated";
    }
}

TEST(Compress, TrailerIsTheLengthLittleEndian) {
    const std::string five = packed_form("abcde");
    // A shorter result would make the substr offset below wrap, so the test stops here instead.
    ASSERT_GE(five.size(), 4u);
    EXPECT_EQ(five.substr(five.size() - 4), std::string("\x05\x00\x00\x00", 4));
    // 0x10203 has three different non-zero bytes, which shows the byte order where a length of 5
    // could not show it fully.
    const std::string big = packed_form(std::string(0x10203, 'q'));
    EXPECT_EQ(big.substr(big.size() - 4), std::string("\x03\x02\x01\x00", 4));
    // The stream itself is what zlib's compress2 writes at the default level.
    EXPECT_EQ(five.substr(0, 2), "\x78\x9C");
}

TEST(Compress, NativesWorkFromTheIndex) {
    Protected guard;
    Cursor cursor{nullptr, 0};
    Value args[1];
    set_string(&args[0], "skip:payload", 12);
    // Skips the five bytes of "skip:", so only the seven of "payload" may be packed and come back.
    set_index(args[0], 5);
    guard.keep(series_of(args[0]));
    Value* packed = native_compress(args, cursor);
    ASSERT_EQ(packed->type, T_BINARY);
    guard.keep(series_of(*packed));
    Value* text = native_decompress(packed, cursor);
    ASSERT_EQ(text->type, T_STRING);
    EXPECT_EQ(text_of(series_of(*text)), "payload");
}

TEST(Compress, BadInputIsRefused) {
    const std::string good = packed_form("some text to pack, some text to pack");
    std::string corrupt = good;
    // Damages the first byte after the two-byte zlib header, so the header itself still reads as
    // good.
    corrupt[2] = static_cast<char>(corrupt[2] ^ 0xFF);
    // Takes five bytes off the end of the stream, the four of the Adler-32 and one before them,
    // then puts the same length trailer back. The announced length stays right and only the stream
    // is short.
    std::string truncated = good.substr(0, good.size() - 9) + good.substr(good.size() - 4);
    struct Case {
        const char* name;
        std::string packed;
        int expected;
    } cases[] = {
        {"no room for the trailer", std::string("\x01\x02\x03", 3), ERR_BAD_PRESS},
        {"empty binary", "", ERR_BAD_PRESS},
        {"trailer alone", std::string("\x00\x00\x00\x00", 4), ERR_BAD_PRESS},
        {"trailer announces fewer bytes than the stream holds", with_trailer(good, 10), ERR_NO_MEMORY},
        {"trailer announces more bytes than the stream holds", with_trailer(good, 37), ERR_BAD_PRESS},
        {"trailer announces an impossible size", with_trailer(good, 0xFFFFFFF0u), ERR_BAD_PRESS},
        {"stream cut short", truncated, ERR_BAD_PRESS},
        {"corrupt stream", corrupt, ERR_BAD_PRESS},
        {"not a zlib stream", with_trailer("this is not compressed", 5), ERR_BAD_PRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raised_code(c.packed), c.expected) << c.name;
        // For these inputs the script path must refuse with the same error as the general one.
        EXPECT_EQ(raised_code(c.packed, true), c.expected) << c.name << ", as a packed script";
    }
}

// Packed scripts are inflated without their Adler-32 check; everything else
// about the stream is still held to the format.
TEST(Compress, PackedScriptsSkipOnlyTheCheck) {
    const std::string good = packed_form("some text to pack, some text to pack");
    const size_t check = good.size() - 8;  // the Adler-32, before the length trailer
    std::string wrong_check = good;
    wrong_check[check] = static_cast<char>(wrong_check[check] ^ 0x55);
    // Puts one byte between the check and the trailer. The general path accepts it, while the
    // script path wants the stream to end exactly there.
    std::string extra = good.substr(0, good.size() - 4) + "x" + good.substr(good.size() - 4);
    std::string no_check = good.substr(0, check) + good.substr(good.size() - 4);
    std::string dictionary = good;
    // Sets the preset-dictionary flag in the second header byte: 0x9C becomes 0xBC.
    dictionary[1] = static_cast<char>(dictionary[1] | 0x20);
    struct Case {
        const char* name;
        std::string packed;
        int as_data, as_script;
    } cases[] = {
        {"good", good, 0, 0},
        {"a wrong check", wrong_check, ERR_BAD_PRESS, 0},
        {"a byte after the check", extra, 0, ERR_BAD_PRESS},
        {"no check", no_check, ERR_BAD_PRESS, ERR_BAD_PRESS},
        {"a preset dictionary asked for", dictionary, ERR_BAD_PRESS, ERR_BAD_PRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raised_code(c.packed), c.as_data) << c.name;
        EXPECT_EQ(raised_code(c.packed, true), c.as_script) << c.name << ", as a packed script";
    }
}

TEST(Compress, DecompressGoodStreamAfterRefusals) {
    // The refusals above must leave nothing behind that spoils the next call.
    EXPECT_EQ(raised_code(with_trailer(packed_form("x"), 9)), ERR_BAD_PRESS);
    // Runs in the same process right after a refusal, so state left over from the failed call
    // would show here.
    EXPECT_EQ(raised_code(packed_form("x")), 0);
}

}  // namespace
