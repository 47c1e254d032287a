// Small renders of every command, join, cap, gradient kind and spread, image
// mode, aliasing and gamma, each checked by the CRC-32 of its pixels. The
// CRCs were recorded once a person had looked at the PNG of each; when one
// no longer matches, the render is written to build/draw-gallery/NAME.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "draw_images.h"
#include "draw_support.h"

namespace {

using namespace draw_test;

// Renders DRAW blocks on 64x64 canvases and compares a CRC of the raw pixels with a stored value.
// The hand-written rows are joined by generated rows, one for each gradient kind and spread, and
// all of them take the same path through draw_on and Canvas::crc. The image word has to exist
// before the blocks that name it are bound. A mismatch leaves a PNG beside the recorded name and
// does not stop the remaining cases.
struct GalleryCase {
    std::string name, block;
    uint32_t crc;
};

// The name doubles as the file name of a failed render, so it has to be unique and valid in a
// path. The CRC covers the transparency byte too, so a change that shows only in transparency also
// fails. Changing a block means recording its CRC again.
const GalleryCase gallery[] = {
    {"lines", "pen red line 5x5 58x20 10x58 pen yellow line 60x60 30x2", 0xE341A929},
    {"joins",
     "line-width 6 line-join miter polygon 5x25 15x8 25x25 line-join round polygon 36x25 46x8 56x25 "
     "line-join bevel polygon 5x56 15x38 25x56 line-join miter-bevel polygon 36x56 46x38 56x56",
     0xD1D136E0},
    {"caps", "line-width 8 pen green line-cap butt line 12x12 52x12 line-cap square line 12x32 52x32 "
             "line-cap round line 12x52 52x52",
     0x60C32F47},
    {"boxes", "fill-pen blue pen yellow box 5x5 30x30 box 34x5 60x30 8 pen off fill-pen red box 5x36 30x60", 0xE9343DAF},
    {"circles", "fill-pen green circle 20x20 15 pen red ellipse 44x44 15x10 circle 14x14", 0xD5CF58AD},
    {"arcs", "arc 14x14 10x10 0 90 fill-pen blue arc 44x42 16x12 45 270 closed pen red arc 20x44 12x12 180 90 1", 0x995DA9BD},
    {"curves", "pen yellow curve 5x60 20x0 40x60 60x5 pen red curve 5x5 32x60 60x5 pen green curve 5x32 60x40", 0x8BEC565E},
    {"spline", "spline 4 5x30 20x5 40x55 60x30 pen red spline 8 10x10 50x10 50x50 10x50 closed", 0x4230BA7F},
    {"fill-rules",
     "fill-pen red fill-rule even-odd polygon 32x2 50x60 2x22 62x22 14x60 "
     "fill-rule non-zero translate 0x0",
     0x28FA18EB},
    {"non-zero", "fill-pen red fill-rule non-zero polygon 32x2 50x60 2x22 62x22 14x60", 0xC18FCF54},
    {"triangle", "pen off triangle 5x5 60x10 30x60 255.0.0 0.255.0 0.0.255 triangle 40x40 60x60 0.0.0", 0xE7FA5FB2},
    {"triangle-flat", "fill-pen yellow triangle 5x5 60x30 10x60 triangle 40x5 60x5", 0x01649753},
    {"dashes",
     "pen red blue line-pattern 5 3 line-width 3 line 5x10 60x10 pen none yellow line-pattern 8 4 2 4 "
     "line 5x30 60x50 pen white green line-pattern 6 2 5 line-width 1 box 5x40 40x60",
     0x8AFFFA2D},
    {"arrows", "line-width 2 arrow 1x2 line 10x10 54x20 arrow 1x0 pen red line 10x30 54x40 arrow 0x2 pen green "
               "line 10x50 54x60",
     0xF5FE265E},
    {"transforms",
     "pen red translate 32x32 rotate 30 box -10x-10 10x10 reset-matrix pen green scale 2 1 box 2x2 10x10 "
     "reset-matrix pen blue skew 20 0 box 30x50 50x60 reset-matrix pen yellow "
     "push [transform 45 32x32 1 1 0x0 box 24x24 40x40] matrix [1 0 0 1 40 0] box 2x40 20x60",
     0xF6D04564},
    {"invert", "pen red translate 10x10 scale 2 2 invert-matrix box 20x20 40x40", 0xF8F6BC52},
    {"clip", "fill-pen red clip 10x10 40x40 circle 25x25 30 clip 30x30 60x60 fill-pen blue box 0x0 63x63", 0x9CFD8A29},
    {"aliased", "anti-alias off fill-pen green circle 32x32 25 pen red line 0x0 63x40", 0xAA410069},
    {"gamma", "gamma 2.2 fill-pen white pen red line-width 3 circle 32x32 25", 0xB92F853F},
    {"shape",
     "fill-pen blue pen yellow shape [move 10x10 line 50x10 'line 0x20 arc 10x50 20 qcurve 0x40 10x30 "
     "'vline -10 hline 5] shape [move 30x40 'curve 10x-10 20x10 25x0 'qcurv 0x10 curv 40x62 30x55]",
     0xC1D7C0B8},
    {"image-at", "image img 4x4 image img 20x4 255.255.255 image img 40x4 border", 0x7994A417},
    {"image-scaled", "image img 4x24 60x60 image-filter nearest image img 4x4 20x20", 0x1FF576E8},
    {"image-quad", "image img 4x4 60x10 50x60 10x50 image-filter nearest image img 40x2 62x2 62x20", 0xA30CC9FC},
    {"image-rotated", "translate 32x32 rotate 30 image img -16x-16 image-filter nearest translate 0x8 image img 0x0",
     0xF7933998},
    {"image-pens", "fill-pen img box 4x4 60x30 pen img line-width 5 line 4x50 60x40", 0x620617E0},
};

// Every gradient kind in every spread fills a box with red, yellow and blue.
const char* const gradient_kinds[] = {"radial", "conic", "diamond", "linear", "diagonal", "cubic"};
// These words go into the block text as they stand, so they must be spelled as the dialect reads
// them. Their order is also the column order of the CRC table.
const char* const gradient_spreads[] = {"normal", "repeat", "reflect"};
// Rows follow gradient_kinds and columns follow gradient_spreads, so [1][2] is conic with reflect.
// A new kind or spread needs its CRCs here, larger bounds and the matching loop limit in
// all_cases.
const uint32_t gradient_crcs[6][3] = {
    {0x5ED2EE11, 0x2E21DDE9, 0x26E532DF},  // radial
    {0xEC40557B, 0x135C5E90, 0x730272A4},  // conic
    {0xF2EACC70, 0xDC068681, 0x10FF48D7},  // diamond
    {0x0DAE71FC, 0x38917CCB, 0x62BC1C78},  // linear
    {0xFFC69C9F, 0x905587AF, 0xB8C36157},  // diagonal
    {0x82265928, 0x077C77BC, 0x3D226AB7},  // cubic
};

// Copies the fixed table and appends 6 x 3 = 18 gradient cases, built from the names and CRCs at
// the same indices.
std::vector<GalleryCase> all_cases() {
    std::vector<GalleryCase> cases(std::begin(gallery), std::end(gallery));
    for (int k = 0; k < 6; k++)
        for (int s = 0; s < 3; s++) {
            // The end of a conic gradient is an angle, so 180 covers half a turn and the spread
            // shows in the other half. For the other kinds 16 is a length, short enough in a
            // 64-pixel box for the spread to show beyond it.
            const std::string kind = gradient_kinds[k], end = kind == "conic" ? "180" : "16";
            // For k = 0 and s = 1 the name is gradient-radial-repeat and the block holds "radial
            // 32x32 0 16 0 1 1 repeat". The pen is off so that no outline enters the CRC.
            cases.push_back({"gradient-" + kind + "-" + gradient_spreads[s],
                             "pen off fill-pen " + kind + " 32x32 0 " + end + " 0 1 1 " + gradient_spreads[s] +
                                 " red yellow blue box 0x0 64x64",
                             gradient_crcs[k][s]});
        }
    return cases;
}

// The directory is found from the path of the binary, not from the working directory, so renders
// land in the same place wherever the tests are started.
std::string gallery_dir() {
    std::filesystem::path p(VANTO_BINARY);
    return (p.parent_path() / "draw-gallery").string();
}

TEST(DrawGallery, RendersMatchTheirRecordedCrc) {
    // Several blocks name img, and draw_on binds their words as it scans them, so the word is
    // defined before the loop.
    define_image("img", checker());
    for (const GalleryCase& c : all_cases()) {
        // A new canvas for each case keeps earlier pixels out of the CRC. Its zero fill is opaque
        // black, since the top byte holds transparency.
        Canvas canvas(64, 64);
        draw_on(canvas, c.block);
        const uint32_t crc = canvas.crc();
        // The directory is made only on a mismatch, so a passing run writes nothing. Creating it
        // again for the next mismatch does no harm.
        if (crc != c.crc) {
            std::filesystem::create_directories(gallery_dir());
            write_png(gallery_dir() + "/" + c.name + ".png", canvas);
        }
        // EXPECT rather than ASSERT lets the loop go on, so one run yields a PNG for each case
        // that differs.
        EXPECT_EQ(crc, c.crc) << c.name << ": see " << gallery_dir() << "/" << c.name << ".png";
    }
}

}  // namespace
