// The desktop and the editor on a real X server: what the window shows,
// a click on an icon, the window manager's close and typing into the editor.
#include "support/x11_fixture.h"

#include <signal.h>

namespace {

class DesktopX11 : public test_support::X11Fixture {
protected:
    // The desktop on a root of the test's own, offline and with preferences
    // set, showing the local folder; launching asks for nothing. Once shown it writes its backing image,
    // the bars' sizes and where the first icon's middle is.
    test_support::VantoProcess desktop() {
        return run(
            "lumo-root: join what-dir %root/ make-dir/deep join lumo-root %desktop/\n"
            "ctx-prefs/prefs-file: join lumo-root %desktop/prefs.vt\n"
            "write ctx-prefs/prefs-file {auto-connect: false^/}\n"
            "ctx-prefs/load-prefs d: ctx-dudorid d/load-site d/init-files\n"
            "write join lumo-root %local/run.vt {VANTO []^/write join system/script/path %launched.txt {ran}}\n"
            "write join lumo-root %local/index.vt {VANTO [Type: 'index]^/title {Local Files}^/file %run.vt {Run}^/}\n"
            "d/build-window\n"
            "append d/window/pane make face [size: 1x1 color: none edge: none rate: 5\n"
            "    feel: make feel [engage: func [f a e /local p] [if all [a = 'time not exists? %ready.txt] [\n"
            "        write/binary %pixels.bin to binary! to image! d/window\n"
            "        write %sizes.txt reform [d/top-bar/size/y d/side-bar/size/x d/bottom-bar/size/y d/window/size]\n"
            "        p: (win-offset? d/icon-faces/1) + (d/icon-faces/1/size / 2)\n"
            "        write %icon.txt reform [p/x p/y]\n"
            "        write %ready.txt {ok}]]]]\n"
            "desktop join lumo-root %local/index.vt\n",
            {}, {"-qw", "--secure", "allow"});
    }
};

TEST_F(DesktopX11, TheWindowShowsExactlyItsBackingImage) {
    auto vanto = desktop();
    wait_shown("Dudorid", vanto, 640, 480);
    EXPECT_EQ(read_file("sizes.txt"), "24 100 48 640x480");
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(DesktopX11, AClickOnAFileIconLaunchesItAndTheCloseRequestQuits) {
    auto vanto = desktop();
    const Window w = wait_titled("VANTO - Dudorid");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt")) << vanto.output();
    int x = 0, y = 0;
    std::istringstream(read_file("icon.txt")) >> x >> y;
    EXPECT_TRUE(move_into(w, x, y));
    EXPECT_TRUE(click_until([&] { return read_file("root/local/launched.txt") == "ran"; })) << vanto.output();
    close_request(w);
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

TEST_F(DesktopX11, TypingInTheEditorAndCtrlSSave) {
    std::ofstream(dir + "/notes.txt") << "old";
    auto vanto = run(
        "lumo-root: what-dir\n"
        "ed: ctx-edit/open-editor %notes.txt\n"
        "write %ready.txt {ok}\n"
        "do-events\n");
    const Window w = wait_titled("VANTO - Edit: notes.txt");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
    EXPECT_EQ(xdotool("type --delay 20 ' new'"), 0);
    EXPECT_EQ(xdotool("key ctrl+s"), 0);
    EXPECT_EQ(wait_contents("notes.txt", "old new"), "old new");
    vanto.signal(SIGTERM);
    vanto.wait();
}

}  // namespace
