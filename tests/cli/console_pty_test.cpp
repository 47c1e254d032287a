// The bytes the console sends a terminal, read from a pseudo-terminal that
// the test holds: what a key's echo, a report and an unknown sequence become.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

class PtyVanto {
public:
    // The program with the console (no arguments but -q) or with `args`.
    explicit PtyVanto(const char* lang, std::vector<std::string> args = {"-q"}) {
        home_ = testing::TempDir() + "vanto_pty_" + std::to_string(getpid());
        mkdir(home_.c_str(), 0700);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("HOME", home_.c_str(), 1);
            setenv("LANG", lang, 1);
            unsetenv("LC_ALL");
            unsetenv("LC_CTYPE");
            std::vector<char*> argv{const_cast<char*>(VANTO_BINARY)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(VANTO_BINARY, argv.data());
            _exit(127);
        }
    }
    ~PtyVanto() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        rmdir(home_.c_str());
    }

    void send(const std::string& bytes) { [[maybe_unused]] const ssize_t n = write(fd_, bytes.data(), bytes.size()); }

    // Reads until the output holds the text (false after five seconds); a
    // position request is answered as a terminal would, once.
    bool read_until(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            output_.append(chunk, static_cast<size_t>(n));
            if (!answered_ && output_.find("\x1b[6n") != std::string::npos) {
                answered_ = true;
                send("\x1b[3;1R");
            }
        }
        return true;
    }
    // Waits until the terminal's echo is as asked (false after five seconds):
    // the master reads the modes the program set on its side.
    bool wait_for_echo(bool on) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            termios modes{};
            if (tcgetattr(fd_, &modes) == 0 && ((modes.c_lflag & ECHO) != 0) == on) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            poll(nullptr, 0, 10);
        }
    }
    // The output from here on.
    std::string take() {
        std::string s = output_;
        output_.clear();
        return s;
    }

private:
    std::string home_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    bool answered_ = false;
};

size_t count_of(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) n++;
    return n;
}

TEST(ConsolePty, TheBytesATerminalGets) {
    PtyVanto v("C.UTF-8");
    ASSERT_TRUE(v.read_until(">> ")) << v.take();
    EXPECT_EQ(count_of(v.take(), "\x1b[6n"), 1u) << "the start-up asks for the cursor once";

    v.send("ab\x7f");
    ASSERT_TRUE(v.read_until("ab\b \b")) << "backspace steps back, blanks, steps back: " << v.take();
    v.take();
    v.send("\x7f\r");
    ASSERT_TRUE(v.read_until("\r\n>> ")) << v.take();
    v.take();

    v.send("prin {^[[5;7H^[[6n} p: open/binary console:// b: make string! 20 read-io p b 20 print mold b\r");
    ASSERT_TRUE(v.read_until("\"^[[5;7R\"\r\n>> ")) << v.take();
    std::string out = v.take();
    EXPECT_NE(out.find("\x1b[5;7H"), std::string::npos) << "the move is sent";
    EXPECT_EQ(out.find("\x1b[6n"), std::string::npos) << "the report comes from the console's own model";

    v.send("prin {^[[3z^G} print {}\r");
    ASSERT_TRUE(v.read_until("\r\n>> ")) << v.take();
    out = v.take();
    EXPECT_EQ(out.find("\x1b[3z"), std::string::npos) << "an unknown sequence never reaches the terminal";
    EXPECT_NE(out.find("\xe2\x90\x9b[3z\xe2\x90\x87"), std::string::npos) << "ESC and BEL show as control pictures";
}

TEST(ConsolePty, WithoutUtf8ControlBytesShowAsQuestionMarks) {
    PtyVanto v("C");
    ASSERT_TRUE(v.read_until(">> ")) << v.take();
    v.take();
    v.send("prin {^[[3z^(e9)^(9b)} print {}\r");
    ASSERT_TRUE(v.read_until("\r\n>> ")) << v.take();
    const std::string out = v.take();
    EXPECT_NE(out.find("?[3z\xe9?"), std::string::npos) << "Latin-1 passes, C1 controls do not";
}

// Without a window, a hidden input reads the terminal's keys one by one and
// none of them shows: a star for each, the erase key stepping back; the
// terminal's own line editing and echo are back for the next input.
TEST(ConsolePty, AHiddenInputWithoutAWindowShowsStarsForTheKeys) {
    PtyVanto v("C.UTF-8", {"-qw", "--do", "p: ask/hide {Password: } print [{pw} mold p] print [{hi} ask {name? }]"});
    ASSERT_TRUE(v.read_until("Password: ")) << v.take();
    v.take();
    ASSERT_TRUE(v.wait_for_echo(false)) << "the keys are read unechoed";
    v.send("se\x7f");
    ASSERT_TRUE(v.read_until("**\b \b")) << v.take();
    v.send("cr\r");
    ASSERT_TRUE(v.read_until("name? ")) << v.take();
    const std::string hidden = v.take();
    EXPECT_NE(hidden.find("**\r\npw \"scr\""), std::string::npos) << hidden;
    EXPECT_EQ(hidden.find_first_of("secr"), hidden.find("scr")) << "no key shows before the answer: " << hidden;
    ASSERT_TRUE(v.wait_for_echo(true)) << "the user's modes are back";
    v.send("Ann\r");
    ASSERT_TRUE(v.read_until("hi Ann")) << v.take();
    EXPECT_NE(v.take().find("Ann\r\n"), std::string::npos) << "the terminal echoes a plain input";
}

}  // namespace
