// The requesters on a real X server: what a pop-up shows, keys and clicks
// answering it, and the file requester through a stand-in zenity.
#include "support/x11_fixture.h"

#include <signal.h>

namespace {

using test_support::FAKED_INPUT_RUNS;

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
    int n[4] = {};
    const Window w = ready_popup(vanto, n);
    ASSERT_NE(w, 0u);
    const std::vector<uint32_t> expected = read_pixels("pixels.bin");
    ASSERT_EQ(expected.size(), static_cast<size_t>(n[0]) * static_cast<size_t>(n[1])) << read_file("ready.txt");
    EXPECT_TRUE(shows(w, 0, 0, n[0], n[1], expected)) << "the pop-up's pixels differ from its backing image";
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(RequestersX11, AKeyAndAClickAnswer) {
    if (!FAKED_INPUT_RUNS) GTEST_SKIP() << "faked input is lost under the sanitizers' load";
    {
        auto vanto = request();
        int n[4] = {};
        ASSERT_NE(ready_popup(vanto, n), 0u);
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
    EXPECT_EQ(xdotool("mousemove --sync --window " + std::to_string(w) + " " + std::to_string(n[2]) + " " +
                      std::to_string(n[3])),
              0);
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

}  // namespace
