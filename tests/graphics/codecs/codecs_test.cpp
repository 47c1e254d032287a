// The codecs against fixtures made at test time (tests/graphics/make_image_fixtures.py)
// with the pixels each must decode to; bad input must decode or raise 516.
#include "graphics/codecs/codecs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/codecs/codec_limits.h"
#include "runtime/errors.h"
#include "runtime/image_codecs.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "support/shell_command.h"
#include "support/whole_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& path) {
    const std::string bytes = test_support::read_whole(path);
    return Bytes(bytes.begin(), bytes.end());
}

struct Frame {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
};

std::vector<Frame> read_expected(const fs::path& path) {
    const Bytes b = read_file(path);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    std::vector<Frame> frames(u32(0));
    size_t at = 4;
    for (Frame& f : frames) {
        f.width = u32(at);
        f.height = u32(at + 4);
        at += 8;
        for (uint32_t i = 0; i < f.width * f.height; i++, at += 4) f.pixels.push_back(u32(at));
    }
    return frames;
}

// The decoded value, or the error number raised.
struct Decoded {
    int error = 0;
    Value value{};
};

Decoded decode(const Bytes& data) {
    Decoded d;
    try {
        Value source;
        set_none(source);
        d.value = *decode_image_data(data.data(), static_cast<uint32_t>(data.size()), source);
    } catch (const ScriptError& e) {
        d.error = error_code(e.error);
    }
    return d;
}

std::vector<Value> images_of(const Value& v) {
    if (v.type == T_IMAGE) return {v};
    std::vector<Value> out;
    const Series* s = series_of(v);
    for (uint32_t i = 0; i < s->tail; i++) out.push_back(*block_at(s, i));
    return out;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class ImageCodecs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        provide_image_codecs();
        dir = fs::path(testing::TempDir()) / ("vanto_image_fixtures_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string command = "/usr/bin/python3 " VANTO_SOURCE_DIR "/tests/graphics/make_image_fixtures.py " + dir.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Every fixture file with its expectation: pixels, or none for a refusal.
    static std::vector<fs::path> fixtures() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".bmp" || ext == ".gif" || ext == ".png" || ext == ".jpg") out.push_back(entry.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static fs::path dir;
};
fs::path ImageCodecs::dir;

TEST_F(ImageCodecs, EveryFixtureDecodesToItsPixels) {
    const auto all = fixtures();
    ASSERT_GT(all.size(), 40u);
    for (const fs::path& file : all) {
        const std::string name = file.stem().string();
        GcHold hold;
        const Decoded d = decode(read_file(file));
        fs::path expect = file;
        if (fs::exists(expect.replace_extension(".error"))) {
            EXPECT_EQ(d.error, ERR_BAD_IMAGE) << name << ": expected 516";
            continue;
        }
        if (d.error) {
            ADD_FAILURE() << name << ": raised " << d.error;
            continue;
        }
        const std::vector<Frame> frames = read_expected(file.parent_path() / (name + ".pixels"));
        const std::vector<Value> images = images_of(d.value);
        if (images.size() != frames.size()) {
            ADD_FAILURE() << name << ": " << images.size() << " frames";
            continue;
        }
        for (size_t k = 0; k < frames.size(); k++) {
            const Value& image = images[k];
            if (image_width(image) != frames[k].width || image_height(image) != frames[k].height) {
                ADD_FAILURE() << name << ": " << image_width(image) << "x" << image_height(image);
                continue;
            }
            const uint32_t* p = image_pixels(image);
            int reported = 0;
            bool transparent = false;
            for (size_t i = 0; i < frames[k].pixels.size(); i++) {
                transparent |= (frames[k].pixels[i] >> 24) != 0;
                if (p[i] != frames[k].pixels[i] && reported++ < 3)
                    ADD_FAILURE() << name << " frame " << k << " pixel " << i << " (" << i % frames[k].width << ", "
                                  << i / frames[k].width << "): expected " << hex(frames[k].pixels[i]) << ", got "
                                  << hex(p[i]);
            }
            if (transparent) {
                EXPECT_EQ(image_info(image)->flags, IMAGE_HAS_TRANSPARENCY) << name << ": the flag says so";
            }
        }
    }
}

// Cut short and flipped bits: an image or 516, never a crash or another error.
TEST_F(ImageCodecs, DamagedFixturesDecodeOrRaise516) {
    // A flipped bit in a size field may announce a large image: the limit keeps each decode small.
    set_decode_pixel_limit(1u << 16);
    std::mt19937 random(28);
    for (const fs::path& file : fixtures()) {
        const Bytes whole = read_file(file);
        const std::string name = file.stem().string();
        for (size_t n = 0; n < std::min<size_t>(whole.size(), 2048); n++) {
            const Decoded d = decode(Bytes(whole.begin(), whole.begin() + n));
            ASSERT_TRUE(d.error == 0 || d.error == ERR_BAD_IMAGE || (n < 8 && d.error == ERR_FEATURE_NA))
                << name << " cut at " << n << ": " << d.error;
        }
        for (int k = 0; k < 1000; k++) {
            Bytes flipped = whole;
            flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            const Decoded d = decode(flipped);
            ASSERT_TRUE(d.error == 0 || d.error == ERR_BAD_IMAGE || d.error == ERR_FEATURE_NA)
                << name << " flip " << k << ": " << d.error;
        }
    }
    set_decode_pixel_limit(DEFAULT_DECODE_PIXEL_LIMIT);
}

TEST_F(ImageCodecs, TruncatedJpegAnswersAFullSizeImage) {
    const Bytes whole = read_file(dir / "jpeg_baseline.jpg");
    const Decoded d = decode(Bytes(whole.begin(), whole.end() - 200));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(image_width(d.value), 64u);
    EXPECT_EQ(image_height(d.value), 48u);
    // The first row of blocks came from the data and matches the whole file's decode.
    const std::vector<Frame> full = read_expected(dir / "jpeg_baseline.pixels");
    for (uint32_t i = 0; i < 64 * 8; i++) ASSERT_EQ(image_pixels(d.value)[i], full[0].pixels[i]) << "pixel " << i;
}

Bytes le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes le32(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}; }
Bytes be32(uint32_t v) { return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
void add(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes bomb_png() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    add(b, be32(13));
    add(b, {'I', 'H', 'D', 'R'});
    add(b, be32(10000));
    add(b, be32(10000));
    add(b, {8, 2, 0, 0, 0, 0, 0, 0, 0});
    add(b, be32(13));
    add(b, {'I', 'D', 'A', 'T', 0x78, 0x9C, 0xED, 0xC1, 0x01, 0x0D, 0, 0, 0, 0xC2, 0xA0, 0xF7, 0x4F, 0, 0, 0, 0});
    add(b, be32(0));
    add(b, {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return b;
}

Bytes bomb_bmp() {
    Bytes b = {'B', 'M'};
    add(b, le32(0));
    add(b, le32(0));
    add(b, le32(54 + 1024));
    add(b, le32(40));
    add(b, le32(65535));
    add(b, le32(65535));
    add(b, le16(1));
    add(b, le16(8));
    add(b, le32(1));  // RLE8
    for (int i = 0; i < 5; i++) add(b, le32(0));
    b.resize(54 + 1024, 0);
    add(b, {0xFF, 0, 0, 1});
    return b;
}

Bytes bomb_gif() {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    add(b, le16(65535));
    add(b, le16(65535));
    add(b, {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
    add(b, le32(0));
    add(b, le16(65535));
    add(b, le16(65535));
    add(b, {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return b;
}

// A baseline JPEG whose frame header claims 65500 x 65500.
Bytes bomb_jpeg(const fs::path& dir) {
    Bytes b = read_file(dir / "jpeg_baseline.jpg");
    for (size_t i = 0; i + 8 < b.size(); i++) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = b[i + 7] = 0xFF;
            b[i + 6] = b[i + 8] = 0xDC;
            break;
        }
    }
    return b;
}

TEST_F(ImageCodecs, BombsRaise516BeforeAllocating) {
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {{"70-byte PNG of 10000x10000", bomb_png()},
                          {"RLE BMP of 65535x65535", bomb_bmp()},
                          {"GIF of 65535x65535", bomb_gif()},
                          {"JPEG of 65500x65500", bomb_jpeg(dir)}};
    for (const Case& c : cases) {
        const uint64_t heap = pool_table[POOL_HEAP].heap_bytes;
        const int64_t ballast = mem.ballast;
        const Decoded d = decode(c.data);
        EXPECT_EQ(d.error, ERR_BAD_IMAGE) << c.name;
        EXPECT_LT(pool_table[POOL_HEAP].heap_bytes, heap + (1u << 20)) << c.name << ": no large allocation";
        EXPECT_GT(mem.ballast, ballast - (1 << 20)) << c.name << ": no large allocation";
    }
    EXPECT_EQ(bomb_png().size(), 70u);
}

// A picture with noise (so deflate cannot shrink it much) and, when asked, transparency.
Value test_image(uint32_t w, uint32_t h, bool transparent) {
    const Value image = *make_image(w, h);
    std::mt19937 random(7);
    uint32_t* p = image_pixels(image);
    for (uint32_t i = 0; i < w * h; i++) p[i] = (random() & 0x00FFFFFF) | (transparent && i % 3 == 0 ? (i % 256) << 24 : 0);
    return image;
}

Bytes bytes_of(const Series* s) { return Bytes(s->data, s->data + s->tail); }

struct Chunk {
    std::string type;
    uint32_t length;
    size_t at;
};

std::vector<Chunk> png_chunks(const Bytes& b) {
    std::vector<Chunk> out;
    for (size_t p = 8; p + 12 <= b.size();) {
        const uint32_t n = uint32_t{b[p]} << 24 | uint32_t{b[p + 1]} << 16 | uint32_t{b[p + 2]} << 8 | b[p + 3];
        out.push_back({std::string(b.begin() + p + 4, b.begin() + p + 8), n, p + 8});
        p += 12 + n;
    }
    return out;
}

TEST_F(ImageCodecs, EncodedImagesDecodeToTheirPixels) {
    GcHold hold;
    for (const bool transparent : {false, true}) {
        const Value image = test_image(37, 11, transparent);
        const Bytes png = bytes_of(encode_png(image));
        EXPECT_EQ(png[25], transparent ? 6 : 2) << "colour type";
        const std::vector<Chunk> chunks = png_chunks(png);
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[1].type, "tEXt");
        EXPECT_EQ(std::string(png.begin() + chunks[1].at, png.begin() + chunks[1].at + chunks[1].length),
                  std::string("Software\0VANTO/Lumo", 19));
        EXPECT_EQ(chunks.back().type, "IEND");
        const Decoded back = decode(png);
        ASSERT_EQ(back.error, 0);
        for (uint32_t i = 0; i < 37 * 11; i++) {
            // 255 - T goes out as the alpha and comes back as the same T; T 255 as transparent black.
            const uint32_t px = image_pixels(image)[i];
            const uint32_t expected = px >> 24 == 255 ? 0xFF000000 : px;
            ASSERT_EQ(image_pixels(back.value)[i], expected) << "png pixel " << i;
        }
        const Bytes bmp = bytes_of(encode_bmp(image));
        EXPECT_EQ(bmp.size(), 54u + (3 * 37 + 3) / 4 * 4 * 11);
        const Decoded from_bmp = decode(bmp);
        ASSERT_EQ(from_bmp.error, 0);
        for (uint32_t i = 0; i < 37 * 11; i++)
            ASSERT_EQ(image_pixels(from_bmp.value)[i], image_pixels(image)[i] & 0x00FFFFFF) << "bmp pixel " << i;
    }
}

TEST_F(ImageCodecs, LargePngsSplitTheirDataIntoIdatChunksOf65536Bytes) {
    GcHold hold;
    const Bytes png = bytes_of(encode_png(test_image(400, 300, false)));
    std::vector<uint32_t> idat;
    for (const Chunk& c : png_chunks(png))
        if (c.type == "IDAT") idat.push_back(c.length);
    ASSERT_GE(idat.size(), 3u);
    for (size_t i = 0; i + 1 < idat.size(); i++) EXPECT_EQ(idat[i], 65536u) << "chunk " << i;
}

// What PIL reads from a file: its size and its RGBA bytes in hex.
std::string pil_rgba(const fs::path& file) {
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.open(sys.argv[1]).convert('RGBA'); print(im.size, im.tobytes().hex())\" " +
                                file.string();
    return test_support::read_command(command).output;
}

void write_file(const fs::path& file, const Bytes& data) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// PIL reads what the encoders write and sees the same pixels.
TEST_F(ImageCodecs, PilReadsTheEncodedFiles) {
    GcHold hold;
    const Value image = test_image(9, 4, true);
    for (const char* ext : {"png", "bmp"}) {
        const fs::path file = dir / (std::string("ours.") + ext);
        write_file(file, bytes_of(ext[0] == 'p' ? encode_png(image) : encode_bmp(image)));
        const std::string output = pil_rgba(file);
        std::string expected = "(9, 4) ";
        for (uint32_t i = 0; i < 36; i++) {
            const uint32_t px = image_pixels(image)[i];
            const uint32_t alpha = ext[0] == 'p' ? 255 - (px >> 24) : 255;
            char text[9];
            std::snprintf(text, sizeof text, "%02x%02x%02x%02x", px >> 16 & 255, px >> 8 & 255, px & 255, alpha);
            expected += text;
        }
        EXPECT_EQ(output, expected + "\n") << ext;
    }
}

// Loaded and saved five times, a file made by PIL reads back in PIL as the
// same bytes: every alpha of a PNG, a BMP, and a GIF's transparent index (saved as PNG).
TEST_F(ImageCodecs, FilesLoadedAndSavedKeepTheirPixels) {
    for (const char* name : {"png_alpha_ramp.png", "bmp_pil.bmp", "gif_transparent.gif"}) {
        GcHold hold;
        const bool bmp = std::string(name).ends_with(".bmp");
        Bytes data = read_file(dir / name);
        for (int round = 0; round < 5; round++) {
            const Decoded d = decode(data);
            ASSERT_EQ(d.error, 0) << name << " round " << round;
            data = bytes_of(bmp ? encode_bmp(d.value) : encode_png(d.value));
        }
        const fs::path saved = dir / (std::string("saved_") + name + (bmp ? ".bmp" : ".png"));
        write_file(saved, data);
        EXPECT_EQ(pil_rgba(saved), pil_rgba(dir / name)) << name;
    }
}

// An image without pixels makes no file: 305 names its size.
TEST_F(ImageCodecs, ImagesWithoutPixelsAreNotEncoded) {
    for (const auto& [w, h] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
        for (const bool png : {true, false}) {
            GcHold hold;
            const Value image = *make_image(w, h);
            int code = 0;
            Value arg{};
            try {
                png ? encode_png(image) : encode_bmp(image);
            } catch (const ScriptError& e) {
                code = error_code(e.error);
                arg = block_data(frame_values(frame_of(e.error)))[ERROR_ARG1];
            }
            EXPECT_EQ(code, ERR_INVALID_ARG) << (png ? "png " : "bmp ") << w << "x" << h;
            EXPECT_EQ(arg.type, T_PAIR);
            EXPECT_EQ(pair_x(arg), static_cast<int32_t>(w));
            EXPECT_EQ(pair_y(arg), static_cast<int32_t>(h));
        }
    }
}

// A BMP header alone may say 0 x 2^31 - 1: an image without pixels, made
// without walking its rows (a walk of them took seconds). The row counter is
// seen to count with an image of one column.
TEST_F(ImageCodecs, BmpWithoutColumnsDecodesToAnImageWithoutPixels) {
    struct Case {
        int32_t width, height;
        uint64_t rows_walked;
    };
    for (const Case& c : {Case{0, INT32_MAX, 0}, Case{0, -INT32_MAX, 0}, Case{1, 3, 3}}) {
        GcHold hold;
        const uint32_t data_bytes = c.width ? 4 * 3 : 0;
        Bytes b = {'B', 'M'};
        add(b, le32(54 + data_bytes));
        add(b, le32(0));
        add(b, le32(54));
        add(b, le32(40));
        add(b, le32(static_cast<uint32_t>(c.width)));
        add(b, le32(static_cast<uint32_t>(c.height)));
        add(b, le16(1));
        add(b, le16(24));
        for (int i = 0; i < 6; i++) add(b, le32(0));
        ASSERT_EQ(b.size(), 54u);
        b.resize(54 + data_bytes, 0x40);
        const uint64_t walked = bmp_rows_walked();
        const Decoded d = decode(b);
        ASSERT_EQ(d.error, 0) << c.width << "x" << c.height;
        EXPECT_EQ(image_width(d.value), static_cast<uint32_t>(c.width));
        EXPECT_EQ(image_height(d.value), static_cast<uint32_t>(c.height < 0 ? -c.height : c.height));
        EXPECT_EQ(bmp_rows_walked() - walked, c.rows_walked) << c.width << "x" << c.height << ": rows walked";
    }
}

}  // namespace
