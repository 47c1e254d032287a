// Glyphs as a desktop's fonts give them, in an interpreter that sees the
// fonts of fallback_fonts.conf: the capitals' accents that rise above the
// default font's ascender, and characters the chosen font lacks, taken from
// the first font that has them (or drawn as the missing-glyph box), in face
// text and in DRAW's `text`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::TempDirectory;
using test_support::VantoProcess;

struct Picture {
    int width = 0, height = 0;  // the image's
    int text_width = 0, text_height = 0;  // size-text's answer (0x0 for DRAW)
    std::vector<uint32_t> pixels;  // R << 16 | G << 8 | B
    int ink() const {
        int n = 0;
        for (const uint32_t p : pixels) n += p != 0xFFFFFF;
        return n;
    }
    // The first row with ink; the height when there is none.
    int top_ink() const {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (pixels[static_cast<size_t>(y) * width + x] != 0xFFFFFF) return y;
        return height;
    }
};

// Each entry of `texts` is a face text (font name or none, size, UTF-8
// text), or with a font name of "draw" a DRAW text in the default font.
struct Shown {
    std::string font;  // "" for the face's default font
    int size;
    std::string text;
};

constexpr char hex_digits[] = "0123456789ABCDEF";

std::vector<Picture> pictures(const std::vector<Shown>& texts, std::string& output) {
    TempDirectory dir("glyphs");
    std::ostringstream script;
    script << "VANTO []\nchange-dir %" << dir.path << "/\n"
           << "save-picture: func [n img sz] [\n"
              "    write/binary join %p n to binary! img\n"
              "    write join %s n reform [img/size/x img/size/y sz/x sz/y]]\n";
    for (size_t i = 0; i < texts.size(); i++) {
        const Shown& t = texts[i];
        script << "t: to string! #{";
        for (const char c : t.text) script << hex_digits[static_cast<unsigned char>(c) >> 4] << hex_digits[c & 15];
        script << "}\n";
        if (t.font == "draw") {
            script << "save-picture " << i << " draw make image! [160x60 255.255.255] [pen 0.0.0 text 2x2 t] 0x0\n";
            continue;
        }
        script << "f: make face [size: 160x60 color: 255.255.255 edge: none text: t\n"
               << "    font: make face/font [size: " << t.size << " align: 'left valign: 'top"
               << (t.font.empty() ? "" : " name: \"" + t.font + "\"") << "]]\n"
               << "save-picture " << i << " to image! f size-text f\n";
    }
    std::ofstream(dir.file("script.vt")) << script.str();
    VantoProcess vanto({"-qw", dir.file("script.vt")}, "",
                       {"LC_ALL=C.UTF-8", "DISPLAY=", "FONTCONFIG_FILE=" VANTO_SOURCE_DIR "/tests/support/fallback_fonts.conf",
                        "HOME=" + dir.path});
    vanto.wait();
    output = vanto.output();
    std::vector<Picture> out;
    for (size_t i = 0; i < texts.size(); i++) {
        Picture p;
        std::istringstream sizes(test_support::read_whole(dir.file("s" + std::to_string(i))));
        sizes >> p.width >> p.height >> p.text_width >> p.text_height;
        const std::string bytes = test_support::read_whole(dir.file("p" + std::to_string(i)));
        for (size_t b = 0; b + 3 < bytes.size(); b += 4) {
            const auto* u = reinterpret_cast<const unsigned char*>(bytes.data() + b);
            p.pixels.push_back(uint32_t{u[2]} << 16 | uint32_t{u[1]} << 8 | u[0]);
        }
        if (p.pixels.size() != static_cast<size_t>(p.width) * p.height) p = Picture{};
        out.push_back(p);
    }
    return out;
}

// The default font's accents stand above its ascender: the line holds them,
// two rows or more above the plain capital's top.
TEST(CliGlyphs, AccentsOnCapitalsAreNotCutOff) {
    for (const int size : {12, 24}) {
        SCOPED_TRACE(size);
        std::string output;
        const auto p = pictures({{"", size, "A"}, {"", size, "\xC3\x84"}, {"", size, "\xC3\x85"}}, output);
        ASSERT_EQ(p.size(), 3u);
        ASSERT_GT(p[0].ink(), 0) << output;
        EXPECT_LE(p[1].top_ink(), p[0].top_ink() - 2) << "the dots above A";
        EXPECT_LE(p[2].top_ink(), p[0].top_ink() - 2) << "the ring above A";
        EXPECT_GT(p[1].text_height, p[0].top_ink() + 2);
    }
}

// What the font lacks comes from the first font that has it, with its width;
// what no font has is the missing-glyph box; a control shows nothing.
TEST(CliGlyphs, GlyphsTheFontLacksComeFromAFallbackFont) {
    struct Case {
        const char* name;
        Shown shown;
        bool drawn;
    };
    const Case cases[] = {
        {"an ideograph in the default font", {"", 16, "\xE6\x97\xA5"}, true},
        {"a check mark in the default font", {"", 16, "\xE2\x9C\x93"}, true},
        {"a Latin letter in a font of ideographs alone", {"Droid Sans Fallback", 16, "G"}, true},
        {"a character no font has", {"", 16, "\xF0\x9D\x84\x9E"}, true},
        {"an unassigned character", {"", 16, "\xCD\xB8"}, true},
        {"a control", {"", 16, "\x01"}, false},
        {"an ideograph in DRAW's text", {"draw", 16, "\xE6\x97\xA5"}, true},
        {"an unassigned character in DRAW's text", {"draw", 16, "\xCD\xB8"}, true},
    };
    std::vector<Shown> texts;
    for (const Case& c : cases) texts.push_back(c.shown);
    std::string output;
    const auto p = pictures(texts, output);
    ASSERT_EQ(p.size(), std::size(cases));
    for (size_t i = 0; i < p.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_GT(p[i].width, 0) << output;
        EXPECT_EQ(p[i].ink() > 4, cases[i].drawn) << p[i].ink() << " pixels of ink";
        // A control's width is the font's overhangs alone.
        if (cases[i].drawn && cases[i].shown.font != "draw") {
            EXPECT_GT(p[i].text_width, 4);
        }
    }
}

}  // namespace
