// Face windows on a real X server: the suite starts its own Xvfb (ended by
// its pid), runs vanto on it, and reads the window back as a second client.
// gtest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/x11_fixture.h"

namespace {

class X11Windows : public test_support::X11Fixture {};

TEST_F(X11Windows, AWindowShowsItsBackingImageUnderItsTitle) {
    auto vanto = run(
        "win: make face [size: 60x40 color: 10.20.30 edge: none text: \"Pixels\" pane: make face [\n"
        "    offset: 10x10 size: 30x16 color: 200.0.0 edge: make face/edge [effect: 'bevel]]]\n"
        "append system/lumo/screen-face/pane win\n"
        "show system/lumo/screen-face\n"
        "write/binary %pixels.bin to binary! to image! win\n"
        "write %ready.txt \"ok\"\n"
        "wait 20\n");
    const Window w = wait_shown("Pixels", vanto, 60, 40).window;
    if (w) {
        EXPECT_EQ(capture(w, 0, 0, 1, 1), std::vector<uint32_t>{0x0A141Eu});
    }
    vanto.signal(SIGTERM);
    vanto.wait();
}

// A stand-in zenity on PATH records its arguments and answers two files (from
// two folders when asked to), or cancels when asked to.
TEST_F(X11Windows, TheFileRequesterRunsZenityWithTheRequestAndReadsItsAnswer) {
    const std::string path = zenity_stand_in(
        "[ -e \"$HOME/two\" ] && { printf '%s\\n%s\\n' \"$HOME/docs/a.txt\" \"$HOME/other/sub/b.vt\"; exit 0; }\n"
        "printf '%s\\n%s\\n' \"$HOME/docs/a.txt\" \"$HOME/docs/b.vt\"\n");
    // The start folder is taken as file natives take it: after change-dir.
    const std::string script =
        "change-dir %work/\n"
        "parms: reduce [\"Pick\" \"\" %docs [] [\"Texts\"] [[\"*.txt\" \"*.vt\"]] false false]\n"
        "r: local-request-file parms\n"
        "write %answer.txt mold reduce [r parms/3 parms/4]\n";
    auto chosen = run(script, {path});
    chosen.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[true %" + dir + "/docs/ [%a.txt %b.vt]]") << chosen.output();
    EXPECT_EQ(read_file("zenity.args"), "--file-selection\n--title=Pick\n--filename=" + dir +
                                            "/work/docs/\n--multiple\n--separator=\n\n"
                                            "--file-filter=Texts | *.txt *.vt\n");
    std::ofstream(dir + "/two") << "";
    auto two = run(script, {path});
    two.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[true %" + dir + "/ [%docs/a.txt %other/sub/b.vt]]") << two.output();
    std::filesystem::remove(dir + "/two");
    std::ofstream(dir + "/cancel") << "";
    auto cancelled = run(script, {path});
    cancelled.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[false %docs []]") << cancelled.output();
}

// A script that logs its feels' calls into %log.txt and serves events.
const char* const feel_script =
    "log: func [x] [write/append %log.txt join mold x newline]\n"
    "target: make face [offset: 10x10 size: 40x20 color: 200.0.0 edge: none text: \"ab\" feel: make face/feel [\n"
    "    engage: func [f a e] [if find [down up key] a [log reduce [a e/offset e/key]]]]]\n"
    "win: make face [size: 80x50 color: 0.0.200 edge: none text: \"Feels\" pane: target feel: make face/feel [\n"
    "    detect: func [f e] [if e/type = 'close [log 'close] e]]]\n"
    "append system/lumo/screen-face/pane win\n"
    "show system/lumo/screen-face\n"
    "system/lumo/focal-face: target system/lumo/caret: tail target/text\n"
    "write %ready.txt \"ok\"\n"
    "system/lumo/do-events\n"
    "write/append %log.txt \"ended\"\n";

TEST_F(X11Windows, AClickRunsTheEngageFeelOfTheFaceUnderThePointer) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    EXPECT_TRUE(move_into(w, 25, 17));
    // A click is tried again until one arrives whole.
    const std::string pair = "[down 15x7 none]\n[up 15x7 none]\n";
    EXPECT_TRUE(click_until([&] { return read_file("log.txt").find(pair) != std::string::npos; })) << read_file("log.txt");
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TypedKeysReachTheFocalFace) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // Focus follows the map without a window manager; the keys go to the focused window.
    ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
    EXPECT_EQ(xdotool("type xY"), 0);
    EXPECT_EQ(xdotool("key Left"), 0);
    const std::string keys = "[key 0x0 #\"x\"]\n[key 0x0 #\"Y\"]\n[key 0x0 left]\n";
    EXPECT_EQ(wait_contents("log.txt", keys), keys);
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TheWindowManagersCloseRequestPostsClose) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    close_request(w);
    // The close closes the window; with the screen empty the event wait ends.
    EXPECT_EQ(wait_contents("log.txt", "close\nended"), "close\nended");
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

// A modal dialog: its own window, owned by the main one and centred on the
// screen; its OK button hides it and inform returns.
const char* const inform_script =
    "main: make face [size: 200x100 text: \"Main\" color: 0.0.100]\n"
    "lumo/new main\n"
    "ok: make face [offset: 20x20 size: 60x30 text: \"OK\" color: 0.150.0\n"
    "    feel: make feel [engage: func [f a e] [if a = 'up [hide-popup]]]]\n"
    "ticker: make face [offset: 100x60 size: 10x10 color: 90.60.30 edge: none rate: 5\n"
    "    feel: make feel [engage: func [f a e] [if all [a = 'time not exists? %ready.txt] [\n"
    "        write/binary %pixels.bin to binary! to image! panel write %ready.txt \"ok\"]]]]\n"
    "panel: make face [size: 160x90 color: 90.60.30 edge: none pane: reduce [ok ticker]]\n"
    "inform panel\n"
    "write %log.txt \"returned\"\n"
    "wait 20\n";

TEST_F(X11Windows, InformOpensACentredDialogOwnedByTheMainWindow) {
    auto vanto = run(inform_script);
    const Window dialog = wait_shown("Dialog", vanto, 160, 90).window;
    ASSERT_NE(dialog, 0u);
    const Window main_window = find_titled("VANTO - Main");
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(display, dialog, &owner));
    EXPECT_EQ(owner, main_window);
    int x = -1, y = -1;
    Window child;
    XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, (1024 - 160) / 2);
    EXPECT_EQ(y, (768 - 90) / 2);
    EXPECT_TRUE(move_into(dialog, 40, 30));
    EXPECT_TRUE(click_until([&] { return read_file("log.txt") == "returned"; })) << read_file("log.txt");
    EXPECT_EQ(find_titled("VANTO - Dialog"), 0u);
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TheCloseRequestEndsLumo) {
    auto vanto = run(
        "win: make face [size: 80x40 text: \"Served\"]\n"
        "write %ready.txt \"ok\"\n"
        "lumo win\n"
        "write %log.txt \"ended\"\n");
    const Window w = wait_titled("VANTO - Served");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    close_request(w);
    EXPECT_EQ(wait_contents("log.txt", "ended"), "ended");
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

}  // namespace
