// A terminal for tests: a tmux server on a socket of the test's own, one
// window running a command; keys go in, the screen comes out.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/shell_command.h"

namespace test_support {

class TmuxSession {
public:
    explicit TmuxSession(const std::string& command) {
        static int serial = 0;
        socket_ = "vanto_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        run("new-session -d -x 120 -y 40 " + quoted(command + "; echo EXIT=$?; sleep 60"));
    }
    ~TmuxSession() { run("kill-server"); }

    // Keys in tmux's send-keys notation (literal text unless -l is left out).
    void type(const std::string& text) { run("send-keys -t 0 -l " + quoted(text)); }
    void key(const std::string& name) { run("send-keys -t 0 " + name); }

    std::string screen() const { return capture("capture-pane -p -t 0"); }
    // The window's size changes as a user's terminal would.
    void resize(int columns, int rows) {
        run("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    // Waits until the screen shows the text (tmux drops the spaces that end a
    // line); false after ten seconds.
    bool wait_for(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The last line of the screen that holds something.
    std::string last_line() const {
        const std::string s = screen();
        size_t end = s.find_last_not_of("\n ");
        if (end == std::string::npos) return "";
        const size_t start = s.rfind('\n', end);
        return s.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    }

private:
    std::string socket_;

    static std::string quoted(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string command(const std::string& args) const { return "tmux -L " + socket_ + " -f /dev/null " + args; }
    void run(const std::string& args) const {
        [[maybe_unused]] const int r = std::system((command(args) + " >/dev/null 2>&1").c_str());
    }
    std::string capture(const std::string& args) const {
        return read_command(command(args)).output;
    }
};

}  // namespace test_support
