// The vanto program run as a user runs it: arguments, files in the test's
// temporary directory, the console fed from a file, the exit code.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell_command.h"

namespace cli_test {

using ProgramRun = test_support::CommandRun;

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "vanto_cli_" + std::to_string(getpid()) + "_" + name;
}

inline std::string write_temp(const std::string& name, const std::string& text) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// An empty home directory for the runs of this process, so that no vanto.vt
// or user.vt of the user running the tests takes part.
inline const std::string& empty_home() {
    static const std::string home = [] {
        const std::string dir = temp_path("home/");
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return home;
}

// The output from the console's first prompt on: the graphical edition's
// banner comes before it.
inline std::string from_first_prompt(const std::string& output) {
    if (output.rfind(">> ", 0) == 0) return output;
    const size_t prompt = output.find("\n>> ");
    return prompt == std::string::npos ? output : output.substr(prompt + 1);
}

// Runs the program with the arguments (shell words) and the console input,
// with HOME naming `home` (by default an empty directory), after the shell
// words of `before` (a ulimit, say).
inline ProgramRun run_vanto(const std::string& args, const std::string& input, const std::string& home = "",
                            const std::string& before = "") {
    const std::string in = write_temp("input", input);
    const std::string command = before + "HOME='" + (home.empty() ? empty_home() : home) + "' " +
                                std::string(VANTO_BINARY) + " " + args + " < " + in + " 2>&1";
    ProgramRun run = test_support::read_command(command);
    std::remove(in.c_str());
    return run;
}

}  // namespace cli_test
