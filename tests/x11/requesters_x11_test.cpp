// The requesters on a real X server: what a pop-up shows, keys and clicks
// answering it, and the file requester through a stand-in zenity.
#include "support/x11_fixture.h"

#include <signal.h>

namespace {

class RequestersX11 : public test_support::X11Fixture {
protected:
    // `request "Q"` whose answer goes to answer.txt. Once the pop-up is
    // active it writes its backing image, its size and the middle of its
    // Cancel button.
    test_support::VantoProcess request() {
        return run(
            "insert-event-func func [face event /local pop b] [\n"
            "    pop: system/lumo/pop-face\n"
            "    if all [event/type = 'active same? event/face pop not exists? %ready.txt] [\n"
            "        foreach f pop/pane [if all [string? get in f 'text f/text = \"Cancel\"] [b: f]]\n"
            "        write/binary %pixels.bin to binary! to image! pop\n"
            "        b: (win-offset? b) + (b/size / 2)\n"
            "        write %ready.txt reform [pop/size/x pop/size/y b/x b/y]\n"
            "    ]\n"
            "    event\n"
            "]\n"
            "write %answer.txt mold request \"Q\"\n");
    }
    // Waits for the pop-up and its numbers: width, height, Cancel's middle.
    Window ready_popup(test_support::VantoProcess& vanto, int (&numbers)[4]) {
        const Window w = wait_titled("VANTO - Dialog");
        EXPECT_NE(w, 0u) << vanto.output();
        EXPECT_TRUE(wait_file("ready.txt")) << vanto.output();
        std::istringstream(read_file("ready.txt")) >> numbers[0] >> numbers[1] >> numbers[2] >> numbers[3];
        return w;
    }
};

TEST_F(RequestersX11, APopUpShowsExactlyItsBackingImage) {
    auto vanto = request();
    EXPECT_NE(wait_shown("Dialog", vanto).window, 0u);
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(RequestersX11, AKeyAndAClickAnswer) {
    {
        auto vanto = request();
        int n[4] = {};
        const Window w = ready_popup(vanto, n);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(test_support::wait_focus(display, w)) << "the pop-up never took the keys";
        EXPECT_EQ(xdotool("key n"), 0);
        EXPECT_EQ(vanto.wait(), 0) << vanto.output();
        EXPECT_EQ(read_file("answer.txt"), "false");
    }
    std::filesystem::remove(dir + "/ready.txt");
    std::filesystem::remove(dir + "/answer.txt");
    auto vanto = request();
    int n[4] = {};
    const Window w = ready_popup(vanto, n);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(move_into(w, n[2], n[3]));
    EXPECT_TRUE(click_until_file("answer.txt")) << vanto.output();
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
    EXPECT_EQ(read_file("answer.txt"), "none");
}

// The system's dialog first: a stand-in zenity records its arguments and
// answers files from two folders, or cancels; request-file takes its answer
// and opens no dialog of its own.
TEST_F(RequestersX11, RequestFileTakesZenitysAnswer) {
    const std::string path =
        zenity_stand_in("printf '%s\\n%s\\n' \"$HOME/docs/a.txt\" \"$HOME/other/b.vt\"\n");
    const std::string script =
        "change-dir %work/\n"
        "write %answer.txt mold reduce [request-file/title \"Pick\" \"Take\" request-file/path/only]\n";
    auto chosen = run(script, {path});
    chosen.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[[%" + dir + "/docs/a.txt %" + dir + "/other/b.vt] [%" + dir +
                                                "/ %docs/a.txt]]")
        << chosen.output();
    const std::string args = read_file("zenity.args");
    EXPECT_EQ(args.substr(0, args.find("--file-filter")),
              "--file-selection\n--title=Pick\n--filename=" + dir + "/work/\n--multiple\n--separator=\n\n")
        << args;
    EXPECT_NE(args.find("--file-filter=Images | *.jpg *.gif *.bmp *.png\n"), std::string::npos) << args;
    std::ofstream(dir + "/cancel") << "";
    auto cancelled = run("change-dir %work/\nwrite %answer.txt mold request-file\n", {path});
    cancelled.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "none") << cancelled.output();
}

// While zenity is up, a window it covers is painted again from its backing
// image when uncovered, and a click on it is dropped, as under a modal dialog.
TEST_F(RequestersX11, WindowsRepaintAndIgnoreClicksWhileZenityIsUp) {
    const std::string path = zenity_stand_in(
        ": > \"$HOME/zenity-up\"\n"
        "while [ ! -e \"$HOME/go\" ]; do sleep 0.02; done\n"
        "printf '%s\\n' \"$HOME/a.txt\"\n");
    auto vanto = run(
        "win: layout [b: button \"Go\" [write/append %clicked.txt \"x\"]] win/text: \"Under\" win/offset: 0x0\n"
        "append system/lumo/screen-face/pane win show system/lumo/screen-face\n"
        "write/binary %pixels.bin to binary! to image! win\n"
        "write %ready.txt reform [win/size/x win/size/y b/offset/x + 10 b/offset/y + 10]\n"
        "answer: request-file/only\n"
        "system/lumo/open-events wait 0.3\n"
        "write %after.txt mold reduce [answer exists? %clicked.txt]\n"
        "do-events\n",
        {path});
    const Window w = wait_titled("VANTO - Under");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("zenity-up")) << vanto.output();
    int n[4] = {};
    std::istringstream(read_file("ready.txt")) >> n[0] >> n[1] >> n[2] >> n[3];
    const std::vector<uint32_t> expected = read_pixels("pixels.bin");
    ASSERT_EQ(expected.size(), static_cast<size_t>(n[0]) * static_cast<size_t>(n[1]));
    // A window of the test's own over it, then gone: the uncovered part is exposed.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0xFFFFFF;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(n[0]),
                                       static_cast<unsigned>(n[1]), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display, cover);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(shows(w, 0, 0, n[0], n[1], expected)) << "the uncovered window was not painted again";
    EXPECT_TRUE(move_into(w, n[2], n[3]));
    EXPECT_EQ(xdotool("click 1"), 0);
    XSync(display, False);
    std::ofstream(dir + "/go") << "";
    ASSERT_TRUE(wait_file("after.txt")) << vanto.output();
    EXPECT_EQ(read_file("after.txt"), "[%" + dir + "/a.txt false]") << "the click waited and ran";
    EXPECT_TRUE(click_until_file("clicked.txt")) << "a click after zenity works";
    vanto.signal(SIGTERM);
    vanto.wait();
}

}  // namespace
