// The clipboard port against another X client: a virtual display started by
// the test (Xvfb picks a free display and reports it), and xclip on the other
// side. Skipped when either program is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"
#include "support/xvfb.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

// The shell's "command -v" succeeds only for a program it can find, and its output is thrown away.
// The name is pasted into the command unquoted, so pass a plain word.
bool have(const char* program) {
    return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Only the selection is used and nothing is drawn, so a tiny screen of 64 by 64 with 24 bits of
// colour is enough.
struct VirtualDisplay : test_support::Xvfb {
    VirtualDisplay() : test_support::Xvfb("64x64x24") {}
};

// 1 MB of numbered lines, so that a lost or doubled piece shows.
std::string megabyte() {
    std::string text;
    // The size is tested before a line is added, so the text ends with a whole line and is at
    // least 1048576 bytes long.
    for (int i = 0; text.size() < (1u << 20); i++) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The display is set inside the command's shell only, so the environment of the test process stays
// as it was.
std::string run_with_display(const std::string& display, const std::string& command) {
    return test_support::read_command("export DISPLAY=" + display + "; " + command).output;
}

// xclip takes the selection from the background a moment after it returns.
bool serves(const std::string& display, const std::string& text) {
    const int64_t start = clock_ms();
    // Asks again for up to ten seconds and compares the whole text, so neither an empty answer nor
    // an earlier selection counts as success.
    while (clock_ms() - start < 10000) {
        if (run_with_display(display, "xclip -selection clipboard -o 2>/dev/null") == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Each test gets a display of its own, so no selection is left over from the test before. A skip
// in SetUp keeps the test body from running, so the bodies can rely on a display that has started.
class Clipboard : public testing::Test {
protected:
    void SetUp() override {
        if (!have("Xvfb") || !have("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
        display = std::make_unique<VirtualDisplay>();
        if (display->display.empty()) GTEST_SKIP() << "Xvfb did not start";
    }
    // Created in SetUp only after the programs were found. It lives in the fixture, so it outlasts
    // the processes that a test body holds as local objects.
    std::unique_ptr<VirtualDisplay> display;
};

TEST_F(Clipboard, AnotherProgramReadsWhatAWaitingScriptPut) {
    const std::string text = megabyte();
    // The process number keeps test runs that go on at the same time from sharing a file.
    const std::string file = testing::TempDir() + "vanto_clip_" + std::to_string(getpid());
    std::ofstream(file, std::ios::binary) << text;
    // In X the owner of a selection hands out its data on request, so the script has to stay alive
    // while xclip asks. The wait does that, and its 30 seconds limit how long a forgotten process
    // lasts. "ready" comes after the insert, so the text has been put by then.
    VantoProcess p({"-qws", "--do", "c: open clipboard:// insert c read %" + file + " print {ready} wait 30"}, "",
                   {"DISPLAY=" + display->display});
    const int64_t start = clock_ms();
    while (p.output().find("ready\n") == std::string::npos && clock_ms() - start < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(p.output(), "ready\n");
    const std::string got = run_with_display(display->display, "xclip -selection clipboard -o");
    // The sizes are compared as numbers and the texts only as true or false, so a failure does not
    // print a megabyte twice.
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "the text changed on its way";
    // TARGETS is the request by which an X client learns which formats the owner offers. The names
    // and their order are compared exactly.
    EXPECT_EQ(run_with_display(display->display, "xclip -selection clipboard -o -t TARGETS"),
              "TARGETS\nSTRING\nTEXT\nUTF8_STRING\n");
    // Ends the script's wait now instead of after its 30 seconds.
    p.signal(SIGTERM);
    p.wait();
    std::remove(file.c_str());
}

TEST_F(Clipboard, AScriptReadsWhatAnotherProgramPut) {
    const std::string text = megabyte();
    const std::string file = testing::TempDir() + "vanto_clip_in_" + std::to_string(getpid());
    std::ofstream(file, std::ios::binary) << text;
    // xclip serves the selection from the background, holding no stream of ours.
    run_with_display(display->display, "xclip -selection clipboard -i " + file + " >/dev/null 2>&1");
    ASSERT_TRUE(serves(display->display, text));
    // The text goes back through a file, so the comparison needs no megabyte on the program's
    // output stream.
    VantoProcess p({"-qws", "--do", "write %" + file + ".back copy open clipboard://"}, "", {"DISPLAY=" + display->display});
    EXPECT_EQ(p.wait(), 0) << p.output();
    const std::string got = test_support::read_whole(file + ".back");
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
    // Line ends arrive as LF.
    run_with_display(display->display, "printf 'a\\r\\nb' | xclip -selection clipboard -i >/dev/null 2>&1");
    // xclip hands out the CR unchanged, so its loss in the result below is the work of the
    // clipboard port.
    ASSERT_TRUE(serves(display->display, "a\r\nb"));
    VantoProcess crlf({"-qw", "--do", "print mold copy open clipboard://"}, "", {"DISPLAY=" + display->display});
    EXPECT_EQ(crlf.wait(), 0);
    EXPECT_EQ(crlf.output(), "\"a^/b\"\n");
    std::remove(file.c_str());
    std::remove((file + ".back").c_str());
}

// Strings hold the locale's form; other programs get UTF8_STRING as UTF-8
// and STRING as Latin-1, characters past it as "?".
TEST_F(Clipboard, TextIsUtf8OrLatin1AsEachTargetAndLocaleWants) {
    // The last two fields are what another program must receive when it asks for UTF8_STRING and
    // for STRING.
    struct Row {
        const char* locale;
        const char* bytes;  // the script's string, as binary
        std::string utf8, latin1;
    };
    // In the first row é is C3 A9 and becomes E9 in Latin-1, while the check mark has no Latin-1
    // form and becomes "?". The second row is not valid UTF-8, since FF cannot occur there, and
    // passes unchanged to both targets. In the C locale of the third row the byte E9 counts as
    // Latin-1 é and goes out as C3 A9.
    const Row rows[] = {
        {"C.UTF-8", "#{C3A9E29C93}", "\xC3\xA9\xE2\x9C\x93", "\xE9?"},
        {"C.UTF-8", "#{41FF42}", "\x41\xFF\x42", "\x41\xFF\x42"},
        {"C", "#{E9}", "\xC3\xA9", "\xE9"},
    };
    for (const Row& row : rows) {
        // The locale is given through the environment, so each row needs a process of its own.
        VantoProcess p({"-qws", "--do",
                        std::string("c: open clipboard:// insert c to-string ") + row.bytes + " print {ready} wait 30"},
                       "", {"DISPLAY=" + display->display, std::string("LC_ALL=") + row.locale});
        const int64_t start = clock_ms();
        while (p.output().find("ready\n") == std::string::npos && clock_ms() - start < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(p.output(), "ready\n") << row.locale << " " << row.bytes;
        EXPECT_EQ(run_with_display(display->display, "xclip -selection clipboard -o -t UTF8_STRING"), row.utf8)
            << row.locale << " " << row.bytes;
        EXPECT_EQ(run_with_display(display->display, "xclip -selection clipboard -o -t STRING"), row.latin1)
            << row.locale << " " << row.bytes;
        p.signal(SIGTERM);
        p.wait();
    }
    // What another program offers only as STRING is Latin-1; as UTF8_STRING, UTF-8.
    struct Offer {
        const char* target;
        const char* printf_bytes;
        const char* locale;
        const char* molded;
    };
    // Octal 351 is E9, é in Latin-1: it becomes C3 A9 under UTF-8 and stays E9 in the C locale.
    // The longer offer is é and a check mark in UTF-8; in the C locale é shrinks to E9 and the
    // check mark becomes 3F, which is "?".
    const Offer offers[] = {
        {"STRING", "\\351", "C.UTF-8", "#{C3A9}"},
        {"STRING", "\\351", "C", "#{E9}"},
        {"UTF8_STRING", "\\303\\251\\342\\234\\223", "C", "#{E93F}"},
        {"UTF8_STRING", "\\303\\251\\342\\234\\223", "C.UTF-8", "#{C3A9E29C93}"},
    };
    for (const Offer& offer : offers) {
        run_with_display(display->display, std::string("printf '") + offer.printf_bytes +
                                               "' | xclip -selection clipboard -t " + offer.target +
                                               " -i >/dev/null 2>&1");
        // xclip takes the selection from the background: read once it serves the offer.
        const int64_t start = clock_ms();
        // od prints nothing for empty input, so an empty answer means that nothing is served for
        // this target yet.
        while (run_with_display(display->display, std::string("xclip -selection clipboard -o -t ") + offer.target +
                                                      " 2>/dev/null | od -An -c")
                   .empty() &&
               clock_ms() - start < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string got;
        // An empty binary counts as not ready and is asked for again. Both loops share one start
        // time, so an offer gets 30 seconds in all. Another result ends the loop at once, right or
        // wrong, and is judged below.
        while (clock_ms() - start < 30000) {
            VantoProcess p({"-qw", "--do", "print mold to-binary copy open clipboard://"}, "",
                           {"DISPLAY=" + display->display, std::string("LC_ALL=") + offer.locale});
            p.wait();
            got = p.output();
            if (got != "#{}\n") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(got, std::string(offer.molded) + "\n") << offer.target << " " << offer.locale;
    }
}

}  // namespace
