// QDL widgets on a real X server: the suite starts its own Xvfb (ended by its
// pid), runs vanto on it, types and clicks with xdotool and reads the window
// back as a second client.
#include "support/x11_fixture.h"

#include <signal.h>

namespace {

using test_support::FAKED_INPUT_RUNS;

class QdlX11 : public test_support::X11Fixture {};

TEST_F(QdlX11, AWindowOfEveryStyleShowsItsBackingImage) {
    auto vanto = run(
        "spec: [across]\n"
        "foreach s [image box bar sensor text vtext banner label lab title h1 tt code button check check-mark radio\n"
        "    check-line radio-line led arrow toggle rotary choice drop-down icon field info area slider scroller\n"
        "    progress panel list text-list anim btn btn-enter btn-cancel btn-help logo-bar tog] [\n"
        "    append spec s if find [text vtext banner label title h1 tt code check-line radio-line btn tog] s [append spec \"Tx\"]\n"
        "]\n"
        "win: layout/size spec 1000x700 win/text: \"Styles\" win/offset: 0x0\n"
        "append system/lumo/screen-face/pane win show system/lumo/screen-face\n"
        "write/binary %pixels.bin to binary! to image! win\n"
        "write %ready.txt \"ok\"\n"
        "wait 20\n");
    ASSERT_TRUE(wait_file("ready.txt")) << vanto.output();
    const std::vector<uint32_t> expected = read_pixels("pixels.bin");
    ASSERT_EQ(expected.size(), 1000u * 700u);
    const Window w = wait_titled("VANTO - Styles");
    ASSERT_NE(w, 0u) << vanto.output();
    EXPECT_TRUE(shows(w, 0, 0, 1000, 700, expected)) << "the window's pixels differ from its backing image";
    vanto.signal(SIGTERM);
    vanto.wait();
}

const char* const form_script =
    "log: func [x] [write/append %log.txt join mold x newline]\n"
    "win: layout [\n"
    "    f1: field [log value] f2: field [log value] f3: field [log value]\n"
    "    cm: check-mark\n"
    "]\n"
    "win/text: \"Form\" win/offset: 0x0\n"
    "append system/lumo/screen-face/pane win show system/lumo/screen-face\n"
    "save/bmp %hover-on.bmp load-stock 'check-hover-on\n"
    "save/bmp %on.bmp load-stock 'check-on\n"
    "write %ready.txt mold reduce [f1/offset f2/offset cm/offset]\n"
    "system/lumo/do-events\n";

TEST_F(QdlX11, TypingTabbingAndPastingInFields) {
    if (!FAKED_INPUT_RUNS) GTEST_SKIP() << "faked input is lost under the sanitizers' load";
    auto vanto = run(form_script);
    const Window w = wait_titled("VANTO - Form");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // f1 at 20x20, f2 at 20x52: 200x24 each.
    EXPECT_EQ(xdotool("mousemove --sync --window " + std::to_string(w) + " 60 32 click 1"), 0);
    EXPECT_EQ(xdotool("type --delay 30 'ab c'"), 0);
    EXPECT_EQ(xdotool("key --delay 30 ctrl+BackSpace Tab"), 0);
    EXPECT_EQ(wait_contents("log.txt", "\"ab \"\n"), "\"ab \"\n");
    EXPECT_EQ(xdotool("type --delay 30 'xyz'"), 0);
    EXPECT_EQ(xdotool("key --delay 30 ctrl+a ctrl+c Return"), 0);
    EXPECT_EQ(wait_contents("log.txt", "\"ab \"\n\"xyz\"\n"), "\"ab \"\n\"xyz\"\n");
    EXPECT_EQ(xdotool("key --delay 30 ctrl+v Return"), 0);
    EXPECT_EQ(wait_contents("log.txt", "\"ab \"\n\"xyz\"\n\"xyz\"\n"), "\"ab \"\n\"xyz\"\n\"xyz\"\n");
    vanto.signal(SIGTERM);
    vanto.wait();
}

// BMP rows run bottom-up after a 54-byte header; 24 bits, padded to 4 bytes.
std::vector<uint32_t> bmp_pixels(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out(static_cast<size_t>(width * height));
    const int stride = (width * 3 + 3) & ~3;
    if (bytes.size() < 54u + static_cast<size_t>(stride * height)) return {};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned char* p = &bytes[54 + static_cast<size_t>((height - 1 - y) * stride + x * 3)];
            out[static_cast<size_t>(y * width + x)] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    return out;
}

TEST_F(QdlX11, ACheckMarkShowsHoverThenPlainOnImage) {
    if (!FAKED_INPUT_RUNS) GTEST_SKIP() << "faked input is lost under the sanitizers' load";
    auto vanto = run(form_script);
    const Window w = wait_titled("VANTO - Form");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // The check mark sits below the three fields: 20x116, 13x13.
    const std::vector<uint32_t> hover_on = bmp_pixels(dir + "/hover-on.bmp", 13, 13);
    const std::vector<uint32_t> on = bmp_pixels(dir + "/on.bmp", 13, 13);
    ASSERT_EQ(hover_on.size(), 169u);
    EXPECT_EQ(xdotool("mousemove --sync --window " + std::to_string(w) + " 26 122 click 1"), 0);
    EXPECT_TRUE(shows(w, 20, 116, 13, 13, hover_on)) << "no check-hover-on after the click";
    // A press ends the hover tracking; a motion inside the mark takes it up
    // again, as a hand's motion would on the way out.
    EXPECT_EQ(xdotool("mousemove --sync --window " + std::to_string(w) + " 28 123"), 0);
    EXPECT_EQ(xdotool("mousemove --sync --window " + std::to_string(w) + " 150 122"), 0);
    EXPECT_TRUE(shows(w, 20, 116, 13, 13, on)) << "no check-on once the pointer left";
    vanto.signal(SIGTERM);
    vanto.wait();
}

}  // namespace
