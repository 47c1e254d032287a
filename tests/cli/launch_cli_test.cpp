// launch, browse and create-link as a user meets them: real children,
// started from argv words only, never through a shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_directory.h"
#include "support/vanto_process.h"

namespace {

using test_support::VantoProcess;

struct RunDir : test_support::TempDirectory {
    RunDir() : TempDirectory("launch") {}
    std::string run(const std::string& code) const {
        const std::string script = path + "/t.vt";
        std::ofstream(script) << "VANTO []\n" << code << "\n";
        VantoProcess p({"-qw", "--secure", "allow", script}, "", {"HOME=" + path, "XDG_CONFIG_HOME=" + path});
        p.wait();
        return p.output();
    }
};

// The parent waits (at most ten seconds) for the file its child makes, until
// it holds something: a shell's redirection makes the file before it writes.
constexpr const char* AWAIT_FILE =
    "loop 200 [if all [exists? %done.txt 0 < size? %done.txt] [break] wait 0.05] print read %done.txt";

TEST(CliLaunch, LaunchStartsAnotherInterpreterOnTheScript) {
    RunDir dir;
    std::ofstream(dir.path + "/child.vt") << "VANTO []\nwrite %done.txt form system/script/args\n";
    EXPECT_EQ(dir.run(std::string("launch {child.vt} ") + AWAIT_FILE), "none\n");
}

TEST(CliLaunch, TheStoredBrowserGetsTheAddressAsOneWord) {
    RunDir dir;
    // The browser command of the registry, as a desktop would store it.
    dir.run(R"(create-reg/hkcr {http\shell\open\command}
        set-reg/hkcr {http\shell\open\command} {} {sh -c "printf '%s' \"$1\" > done.txt" sh "%1"})");
    EXPECT_EQ(dir.run(std::string("browse {http://x/?a=1&b=$(touch p)} ") + AWAIT_FILE + " print exists? %p"),
              "http://x/?a=1&b=$(touch p)\nfalse\n");
}

TEST(CliLaunch, CreateLinkMakesNoShortcut) {
    RunDir dir;
    EXPECT_EQ(dir.run("print create-link {/bin/true} %t.lnk print exists? %t.lnk"), "false\nfalse\n");
}

TEST(CliLaunch, AsIsIsNotAvailable) {
    RunDir dir;
    EXPECT_EQ(dir.run("print get in disarm try [launch/as-is {x}] 'code print get in disarm try [launch {\"x}] 'code"),
              "328\n328\n");
}

}  // namespace
