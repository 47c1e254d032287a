// The requesters on a real X server: the file requester through a stand-in
// zenity.
#include "support/x11_fixture.h"

namespace {

class RequestersX11 : public test_support::X11Fixture {};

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
