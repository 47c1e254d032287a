// The vanto program started as a child process that a test can signal: its
// output (both streams) goes to a file, its input comes from a file.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/whole_file.h"

namespace test_support {

inline int64_t clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

struct VantoProcess {
    pid_t pid = -1;
    std::string output_path;
    int exit_code = -1;
    int64_t ended_at = 0;

    // `env` holds NAME=value entries added to the environment.
    VantoProcess(const std::vector<std::string>& args, const std::string& input,
                 const std::vector<std::string>& env = {}) {
        static int serial = 0;
        const std::string base = testing::TempDir() + "vanto_proc_" + std::to_string(getpid()) + "_" +
                                 std::to_string(serial++);
        output_path = base + ".out";
        const std::string input_path = base + ".in";
        std::ofstream(input_path, std::ios::binary) << input;
        // Made empty here, before the child runs: a file left by an earlier
        // process of the same pid must not be read as this child's output.
        std::ofstream(output_path, std::ios::binary | std::ios::trunc);
        pid = fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            freopen(input_path.c_str(), "rb", stdin);
            freopen(output_path.c_str(), "wb", stdout);
            dup2(1, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(VANTO_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VANTO_BINARY, argv.data());
            _exit(127);
        }
    }

    void signal(int n) const { kill(pid, n); }

    // Waits for the end; the exit code, or 128 + the signal that killed it.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        ended_at = clock_ms();
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code;
    }

    std::string output() const { return read_whole(output_path); }

    // Waits until the program has printed the text (it is then past start-up).
    bool wait_for_output(const std::string& text, int64_t limit_ms = 10000) const {
        const int64_t start = clock_ms();
        while (clock_ms() - start < limit_ms) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

}  // namespace test_support
