// Drawing into plain pixel buffers from DRAW blocks given as text, for the
// engine's tests: a canvas, its CRC-32, and a PNG of it for a person to look at.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/draw/dialect.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/scan.h"

namespace draw_test {

// Takes a DRAW block from text to pixels in memory. block_of defines the colour words, scans the
// text and binds it, and draw_on runs the result on a Canvas. draw_error does the same but turns a
// raised ScriptError into its number. The finished canvas is compared by CRC or written as a PNG.
// A pixel is 0xTTRRGGBB with T as transparency.
struct Canvas {
    int32_t w, h;
    std::vector<uint32_t> px;
    Canvas(int32_t width, int32_t height, uint32_t fill = 0)
        : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
    // The target points into px, so the canvas has to outlive it and px must not be resized
    // meanwhile.
    draw::PixelTarget target() { return draw::PixelTarget{px.data(), w, h}; }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    // Reads the pixels as bytes in memory order, so the value depends on the byte order of the
    // machine as well as on the drawing.
    uint32_t crc() const {
        return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(px.data()), px.size() * 4));
    }
};

// A few colour words of the language, so blocks read as scripts do.
inline void define_colours() {
    // Runs once per process, so a test that gives one of these words another value changes it for
    // later tests too.
    static bool done = false;
    if (done) return;
    done = true;
    struct Named {
        const char* name;
        uint8_t r, g, b;
    };
    const Named colours[] = {{"red", 255, 0, 0},     {"green", 0, 255, 0}, {"blue", 0, 0, 255},
                             {"white", 255, 255, 255}, {"black", 0, 0, 0},  {"yellow", 255, 255, 0}};
    for (const Named& c : colours) {
        uint32_t symbol = intern_symbol(c.name);
        // A word that already exists is not added again, but its value is still replaced by the
        // tuple below.
        if (!find_global_value(symbol)) add_global_word(c.name, T_NONE, 0);
        const uint8_t parts[3] = {c.r, c.g, c.b};
        set_tuple(*find_global_value(symbol), parts, 3);
    }
    for (const char* word : {"off", "none"}) {
        uint32_t symbol = intern_symbol(word);
        if (!find_global_value(symbol)) add_global_word(word, T_NONE, 0);
    }
    // Both words start as none, and only off is then turned into logic false.
    set_logic(*find_global_value(intern_symbol("off")), false);
}

// The colour words are defined before binding, so that a name such as red in the text finds its
// global value. Skipping the binding would leave the words without values.
inline Value block_of(const std::string& text) {
    define_colours();
    init_scan_stack();
    const Value block = *scan_source(text.c_str());
    bind_global(block_data(series_of(block)));
    return block;
}

inline void draw_on(Canvas& c, const std::string& text) { draw::run_draw(c.target(), -1, block_of(text)); }

// The error number a block raises, 0 when it draws without one.
inline int draw_error(Canvas& c, const std::string& text) {
    const CatchState saved = CatchState::save();
    try {
        draw_on(c, text);
    } catch (const ScriptError& e) {
        // Comes before the error is read, so the catch state is back as it was before the block
        // ran.
        saved.restore();
        return error_code(e.error);
    }
    return 0;
}

// PNG of the canvas, transparency as alpha (8-bit RGBA, no filtering).
inline void write_png(const std::string& path, const Canvas& c) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < c.h; ++y) {
        // Each PNG row starts with its filter type, and 0 means the bytes are unfiltered.
        raw.push_back(0);
        for (int x = 0; x < c.w; ++x) {
            uint32_t p = c.at(x, y);
            // PNG wants alpha, so transparency is inverted: 0x80 becomes 127.
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p), static_cast<uint8_t>(255 - (p >> 24))});
        }
    }
    // compressBound gives the worst case. compress2 replaces it with the real length, and the
    // vector is then cut to that.
    uLongf packed_size = compressBound(raw.size());
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), raw.size(), 9);
    packed.resize(packed_size);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    // A chunk is length, type, data and CRC. The CRC covers type and data but not the length, so
    // start is taken after the length is written.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(static_cast<uint32_t>(data.size()));
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        be32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h)})
        for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<uint8_t>(v >> s));
    // Eight bits a channel, colour type 6 for RGBA, then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    // If the file cannot be opened nothing is written and the caller is not told. The directory
    // has to exist already.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}

}  // namespace draw_test
