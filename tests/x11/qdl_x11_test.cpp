// QDL widgets on a real X server, on the shared X11 fixture: its own Xvfb,
// vanto run on it, xdotool clicks and keys, the window read back.
#include "support/locale_guard.h"
#include "support/x11_fixture.h"

namespace {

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
    wait_shown("Styles", vanto, 1000, 700);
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
    auto vanto = run(form_script);
    const Window w = wait_titled("VANTO - Form");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // f1 at 20x20, f2 at 20x52: 200x24 each.
    ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
    EXPECT_TRUE(move_into(w, 60, 32));
    EXPECT_EQ(xdotool("click 1"), 0);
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

// Under a UTF-8 locale a typed character reaches the field as its UTF-8
// bytes. xdotool types what the keymap lacks by remapping a spare key to its
// keysym: e-acute a Latin-1 one, the check mark a Unicode keysym, and the
// euro sign and zhe pressed by the older keysyms of their own that keyboard
// layouts give. The Latin-1 locale keeps e-acute one byte and has no
// character for the others.
TEST_F(QdlX11, TypedCharactersPastLatin1ReachAFieldAsUtf8) {
    const test_support::Locale xdotool_reads_utf8("C.UTF-8");
    const struct {
        const char* locale;
        const char* typed;
    } cases[] = {
        {"C.UTF-8", "#{61C3A9E29C93E282ACD0B6}"},
        {"C", "#{61E9}"},
    };
    for (const auto& c : cases) {
        auto vanto = run(
            "win: layout [f: field [write %typed.txt mold to binary! value]]\n"
            "win/text: \"Typing\" win/offset: 0x0\n"
            "append system/lumo/screen-face/pane win show system/lumo/screen-face\n"
            "write %ready.txt \"ok\"\n"
            "system/lumo/do-events\n",
            {std::string("LC_ALL=") + c.locale});
        const Window w = wait_titled("VANTO - Typing");
        ASSERT_NE(w, 0u) << vanto.output();
        ASSERT_TRUE(wait_file("ready.txt"));
        ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
        EXPECT_TRUE(move_into(w, 60, 32));
        EXPECT_EQ(xdotool("click 1"), 0);
        EXPECT_EQ(xdotool("type --delay 400 'a\xC3\xA9\xE2\x9C\x93'"), 0);
        EXPECT_EQ(xdotool("key --delay 400 EuroSign Cyrillic_zhe Return"), 0);
        EXPECT_EQ(wait_contents("typed.txt", c.typed), c.typed) << c.locale;
        vanto.signal(SIGTERM);
        vanto.wait();
        std::filesystem::remove(dir + "/typed.txt");
        std::filesystem::remove(dir + "/ready.txt");
    }
}

// BMP rows run bottom-up after a 54-byte header; 24 bits, padded to 4 bytes.
std::vector<uint32_t> bmp_pixels(const std::string& path, int width, int height) {
    const std::string bytes = test_support::read_whole(path);
    std::vector<uint32_t> out(static_cast<size_t>(width * height));
    const int stride = (width * 3 + 3) & ~3;
    if (bytes.size() < 54u + static_cast<size_t>(stride * height)) return {};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const auto* p = reinterpret_cast<const unsigned char*>(&bytes[54 + static_cast<size_t>((height - 1 - y) * stride + x * 3)]);
            out[static_cast<size_t>(y * width + x)] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    return out;
}

TEST_F(QdlX11, ACheckMarkShowsHoverThenPlainOnImage) {
    auto vanto = run(form_script);
    const Window w = wait_titled("VANTO - Form");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // The check mark sits below the three fields: 20x116, 13x13.
    const std::vector<uint32_t> hover_on = bmp_pixels(dir + "/hover-on.bmp", 13, 13);
    const std::vector<uint32_t> on = bmp_pixels(dir + "/on.bmp", 13, 13);
    ASSERT_EQ(hover_on.size(), 169u);
    EXPECT_TRUE(move_into(w, 26, 122));
    EXPECT_EQ(xdotool("click 1"), 0);
    EXPECT_TRUE(shows(w, 20, 116, 13, 13, hover_on)) << "no check-hover-on after the click";
    // A press ends the hover tracking; a motion inside the mark takes it up
    // again, as a hand's motion would on the way out.
    EXPECT_TRUE(move_into(w, 28, 123));
    EXPECT_TRUE(move_into(w, 150, 122));
    EXPECT_TRUE(shows(w, 20, 116, 13, 13, on)) << "no check-on once the pointer left";
    vanto.signal(SIGTERM);
    vanto.wait();
}

// Test faces whose feel runs their action on a press, for the layouts below.
const char* const layout_styles =
    "sheet: stylize [\n"
    "    tb: face 100x24 with [color: 200.0.0 edge: [size: 2x2 effect: 'bevel]\n"
    "        feel: make feel [engage: func [f a e] [if a = 'down [do-face f none]]]]\n"
    "]\n";

TEST_F(QdlX11, ALayoutShownByLumoIsItsImageAndAClickRunsAFacesAction) {
    auto vanto = run(std::string(layout_styles) +
                     "win: layout/styles [across tb \"A\" tb \"B\" return target: tb [write %clicked.txt \"yes\"]] sheet\n"
                     "win/text: \"Layout\"\n"
                     "lumo/new win\n"
                     "write/binary %pixels.bin to binary! to image! win\n"
                     "write %ready.txt form reduce [win/size/x win/size/y target/offset/x + 50 target/offset/y + 12]\n"
                     "do-events\n");
    const auto shown = wait_shown("Layout", vanto, 248, 96);
    ASSERT_NE(shown.window, 0u);
    // The window's size, then the target's middle.
    ASSERT_EQ(shown.numbers.size(), 4u);
    EXPECT_EQ(shown.numbers[0], 248);
    EXPECT_EQ(shown.numbers[1], 96);
    EXPECT_TRUE(move_into(shown.window, shown.numbers[2], shown.numbers[3]));
    EXPECT_TRUE(click_until_file("clicked.txt")) << "the action did not run";
    vanto.signal(SIGTERM);
    vanto.wait();
}

// Without /window the menu is a window of its own, placed on the screen where
// choose computed it and owned by the window of the face it was opened from.
TEST_F(QdlX11, AChoiceMenuIsAnOwnedWindowAtItsComputedPlace) {
    auto vanto = run(std::string(layout_styles) +
                     "win: layout/styles [b: tb \"b\"] sheet\n"
                     "win/text: \"Chooser\" win/offset: 100x100\n"
                     "watch: make face [size: 1x1 rate: 20 edge: none color: none feel: make face/feel [\n"
                     "    engage: func [f a e /local p] [\n"
                     "        if all [a = 'time p: system/lumo/pop-face not exists? %menu.txt] [\n"
                     "            write %menu.txt form reduce [p/offset/x p/offset/y p/size/x p/size/y]]]]]\n"
                     "append win/pane watch\n"
                     "lumo/new win\n"
                     "choose/style [\"a\" \"b\" \"c\"] func [f s] [write %chosen.txt mold reduce [f/text s/text]] b\n"
                     "write %closed.txt \"yes\"\n"
                     "do-events\n");
    const Window main = wait_titled("VANTO - Chooser");
    ASSERT_NE(main, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("menu.txt")) << vanto.output();
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream(read_file("menu.txt")) >> x >> y >> width >> height;
    // The style face is at 20x20 in a window at 100x100; item 2 ("b") lies
    // over it: items 96x20 inside the menu's 2x2 edge.
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 64);
    Window menu = 0;
    const int64_t until = test_support::clock_ms() + NEVER_MS;
    while (!menu && test_support::clock_ms() < until) {
        Window root_return, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
        for (unsigned i = 0; i < count && !menu; i++) {
            Window owner = 0;
            if (XGetTransientForHint(display, children[i], &owner) && owner == main) menu = children[i];
        }
        if (children) XFree(children);
        if (!menu) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(menu, 0u) << "no window transient for the main one";
    int at_x = 0, at_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, menu, DefaultRootWindow(display), 0, 0, &at_x, &at_y, &child);
    EXPECT_EQ(at_x, x);
    EXPECT_EQ(at_y, y);
    // Over the third item, then a press on it: the action gets the item and the style face.
    EXPECT_EQ(xdotool("mousemove --sync " + std::to_string(x + 50) + " " + std::to_string(y + 50)), 0);
    EXPECT_EQ(xdotool("mousemove --sync " + std::to_string(x + 51) + " " + std::to_string(y + 51)), 0);
    EXPECT_TRUE(click_until_file("chosen.txt")) << "the menu's action did not run";
    EXPECT_EQ(read_file("chosen.txt"), "[\"c\" \"b\"]");
    EXPECT_TRUE(wait_file("closed.txt")) << "choose did not return";
    vanto.signal(SIGTERM);
    vanto.wait();
}

}  // namespace
