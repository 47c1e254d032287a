// The EFFECT pixel operations against tests/graphics/effect_oracle.py, which
// computes the expected pixels of random fixtures independently of this code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/effect/effect_ops.h"
#include "support/shell_command.h"

namespace {

// Checks the effect functions pixel by pixel against cases written to a temporary file by a Python
// script. read_cases turns that file into Case records, run_case picks the function by operation
// name, and expect_same reports the first difference. Operations that may overwrite their own
// source run a second time through run_in_place. The reader and the script share the file layout,
// so header order and pixel format have to change on both sides together.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ImageView view() { return ImageView{px.data(), w, h}; }
};

// What the parameters mean depends on op alone and is spelled out in run_case. inputs may be
// empty, as for a gradient, which is made from parameters only.
struct Case {
    std::string op;
    std::vector<int64_t> params;
    std::vector<Picture> inputs;
    Picture expected;
};

// A picture is a text line with width and height, followed at once by w * h raw pixels of four
// bytes. getline takes the newline, so the read starts on the first pixel. The result is false
// when the bytes run short.
bool read_picture(std::istream& in, Picture& p) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream(line) >> p.w >> p.h;
    p.px.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
    in.read(reinterpret_cast<char*>(p.px.data()), static_cast<std::streamsize>(p.px.size() * 4));
    return static_cast<bool>(in);
}

std::vector<Case> read_cases(const std::string& path) {
    std::vector<Case> cases;
    // Binary mode, because raw pixels follow the text lines and must not go through newline
    // translation.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A header such as "add 2 3 4 2" means operation add, two parameters 3 and 4, then two input
    // pictures; the expected picture comes last. Each picture must be consumed to its final byte,
    // or the next header would start inside pixel data.
    while (std::getline(in, line)) {
        std::istringstream head(line);
        Case c;
        size_t k = 0, m = 0;
        head >> c.op >> k;
        c.params.resize(k);
        for (auto& p : c.params) head >> p;
        head >> m;
        c.inputs.resize(m);
        for (auto& p : c.inputs) read_picture(in, p);
        read_picture(in, c.expected);
        cases.push_back(std::move(c));
    }
    return cases;
}

Picture blank(int32_t w, int32_t h) {
    Picture p;
    p.w = w;
    p.h = h;
    // The filler makes a pixel that the operation never writes show up as a difference; zeros
    // could pass for correct black.
    p.px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xDEADBEEF);
    return p;
}

// Runs one case through the C++ operation; the result has the size the
// operation's destination is given by the interpreter.
Picture run_case(Case& c) {
    auto& p = c.params;
    auto i32 = [&](size_t i) { return static_cast<int32_t>(p[i]); };
    // Without inputs, a falls back to the expected picture so that the next line has a size to
    // use. The gradient branch then replaces out.
    Picture& a = c.inputs.empty() ? c.expected : c.inputs[0];
    Picture out = blank(a.w, a.h);
    // Argument order is part of the check: difference_image and gradmul take the second input
    // ahead of the first, while gradcol, add and mix take it after.
    const std::string& op = c.op;
    if (op == "luma") effect_luma(out.view(), a.view(), i32(0));
    else if (op == "tint") effect_tint(out.view(), a.view(), i32(0));
    else if (op == "contrast") effect_contrast(out.view(), a.view(), i32(0));
    else if (op == "grayscale") effect_grayscale(out.view(), a.view());
    else if (op == "invert") effect_invert(out.view(), a.view());
    else if (op == "colorize") effect_colorize(out.view(), a.view(), i32(0), i32(1));
    else if (op == "hsv") effect_hsv(out.view(), a.view(), i32(0));
    else if (op == "multiply") effect_multiply(out.view(), a.view(), i32(0));
    else if (op == "difference") effect_difference(out.view(), a.view(), i32(0));
    else if (op == "difference_image") effect_difference_image(out.view(), c.inputs[1].view(), a.view());
    else if (op == "gradmul") effect_gradmul(out.view(), c.inputs[1].view(), a.view());
    else if (op == "gradcol") effect_gradcol(out.view(), a.view(), c.inputs[1].view());
    else if (op == "add") effect_add(out.view(), a.view(), c.inputs[1].view(), i32(0), i32(1));
    else if (op == "mix") effect_mix(out.view(), a.view(), c.inputs[1].view(), i32(0), i32(1));
    else if (op == "alphamul") effect_alphamul(out.view(), a.view(), i32(0));
    else if (op == "gradient") {
        // The size comes from the last two parameters because there is no source to take it from.
        out = blank(i32(5), i32(6));
        effect_gradient(out.view(), p[0] != 0, i32(1), i32(2), i32(3), i32(4));
    } else if (op == "blur") effect_blur(out.view(), a.view());
    else if (op == "sharpen") effect_sharpen(out.view(), a.view());
    else if (op == "emboss") effect_emboss(out.view(), a.view());
    else if (op == "convolve") {
        // Twelve parameters: nine weights, the divisor, the offset added to each result, and a
        // flag.
        ConvolveKernel k{};
        for (int i = 0; i < 9; i++) k.k[i] = static_cast<double>(p[static_cast<size_t>(i)]);
        effect_convolve(out.view(), a.view(), k, static_cast<double>(p[9]), i32(10), p[11] != 0);
    } else if (op == "anti_alias") effect_anti_alias(out.view(), a.view());
    else if (op == "shadow") {
        // The margin is 5 or 4 by the flag, so a 3x2 source becomes 8x7 or 7x6. The margin must be
        // filled first, since effect_shadow works on the enlarged picture.
        const int32_t n = p[0] ? 5 : 4;
        Picture big = blank(a.w + n, a.h + n);
        shadow_margin(big.view(), a.view());
        if (p[0]) {
            out = blank(big.w, big.h);
            effect_shadow(out.view(), big.view(), true);
        } else {
            // This form writes over its own source, so the result is big itself.
            effect_shadow(big.view(), big.view(), false);
            out = big;
        }
    } else if (op == "fit") {
        out = blank(i32(0), i32(1));
        effect_fit(out.view(), a.view());
    } else if (op == "tile") {
        out = blank(i32(0), i32(1));
        effect_tile(out.view(), a.view(), i32(2), i32(3));
    } else if (op == "flip") effect_flip(out.view(), a.view(), p[0] != 0, i32(1), i32(2));
    else if (op == "reflect") effect_reflect(out.view(), a.view(), i32(0), i32(1));
    else if (op == "rotate") {
        // Quarter turns swap width and height; a half turn keeps the size already set.
        if (i32(0) != 180) out = blank(a.h, a.w);
        effect_rotate(out.view(), a.view(), i32(0));
    } else ADD_FAILURE() << "unknown operation " << op;
    return out;
}

// The in-place forms the interpreter uses on a private work image.
Picture run_in_place(Case& c) {
    // Works on a copy, so the case's input stays intact. Source and destination are then the same
    // memory, and an operation that reads a pixel it has already overwritten gives a wrong result.
    Picture img = c.inputs[0];
    auto i32 = [&](size_t i) { return static_cast<int32_t>(c.params[i]); };
    if (c.op == "flip") effect_flip(img.view(), img.view(), c.params[0] != 0, i32(1), i32(2));
    if (c.op == "reflect") effect_reflect(img.view(), img.view(), i32(0), i32(1));
    // Only the half turn is run here, because a quarter turn of a non-square picture would not fit
    // its own buffer.
    if (c.op == "rotate") effect_rotate(img.view(), img.view(), 180);
    if (c.op == "luma") effect_luma(img.view(), img.view(), i32(0));
    return img;
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

void expect_same(const Case& c, const Picture& got, const char* form) {
    // The sizes are settled first because the loop below indexes both pictures with one counter.
    ASSERT_EQ(got.w, c.expected.w) << c.op << " " << form;
    ASSERT_EQ(got.h, c.expected.h) << c.op << " " << form;
    for (size_t i = 0; i < got.px.size(); i++)
        if (got.px[i] != c.expected.px[i]) {
            std::ostringstream params;
            for (auto v : c.params) params << v << " ";
            ADD_FAILURE() << c.op << " " << form << " [" << params.str() << "] on " << got.w << "x" << got.h
                          << ": pixel " << i % static_cast<size_t>(got.w) << "," << i / static_cast<size_t>(got.w)
                          << " expected " << hex(c.expected.px[i]) << " got " << hex(got.px[i]);
            // Stops at the first wrong pixel, so a broken operation gives one message per case
            // instead of thousands.
            return;
        }
}

}  // namespace

TEST(EffectOracle, EveryOperationMatchesTheIndependentModel) {
    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("effect_oracle_" + std::to_string(getpid()) + ".bin")).string();
    const auto run = test_support::run_command("/usr/bin/python3 " VANTO_SOURCE_DIR "/tests/graphics/effect_oracle.py " + file);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<Case> cases = read_cases(file);
    // All cases are in memory by now, so the file can go before any comparison fails.
    std::filesystem::remove(file);
    // An empty or badly cut file would otherwise pass with little or nothing compared.
    ASSERT_GT(cases.size(), 100u);
    std::map<std::string, int> seen;
    for (Case& c : cases) {
        seen[c.op]++;
        expect_same(c, run_case(c), "");
        const bool in_place = c.op == "flip" || c.op == "reflect" || c.op == "luma" ||
                              (c.op == "rotate" && c.params[0] == 180);
        if (in_place) expect_same(c, run_in_place(c), "in place");
    }
    // The number of operation names run_case knows. A new operation needs a branch there, cases
    // from the script and a higher number here.
    EXPECT_EQ(seen.size(), 27u);
}
