// The vanto program and the openssl and python3 tools run from a test:
// scripts in temporary files, output captured, and the binary! values a
// script prints read back as bytes.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/hex_text.h"
#include "support/shell_command.h"
#include "support/whole_file.h"

namespace crypt_test {

using Bytes = std::vector<uint8_t>;

using ProgramRun = test_support::CommandRun;

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "vanto_crypt_" + std::to_string(getpid()) + "_" + name;
}

inline std::string write_temp(const std::string& name, const std::string& text) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

inline std::string write_temp(const std::string& name, const Bytes& bytes) {
    return write_temp(name, std::string(bytes.begin(), bytes.end()));
}

inline Bytes read_file(const std::string& path) {
    const std::string bytes = test_support::read_whole(path);
    return Bytes(bytes.begin(), bytes.end());
}

// A shell command's standard output and error, and its exit code.
using test_support::run_command;

// A script body (the header is added) run without the console.
inline ProgramRun run_script(const std::string& body) {
    const std::string script = write_temp("script.vt", "VANTO [Title: \"crypt test\"]\n" + body + "\n");
    ProgramRun run = run_command(std::string(VANTO_BINARY) + " -qw " + script);
    std::remove(script.c_str());
    return run;
}

using test_support::hex_bytes;
using test_support::hex_text;

// Leaks in a leak report whose allocating frame (the one after the
// allocator) lies in the cryptographic library.
inline int library_leaks(const std::string& report) {
    int leaks = 0;
    for (size_t at = report.find(" leak of "); at != std::string::npos; at = report.find(" leak of ", at + 1)) {
        const size_t frame = report.find("    #1 ", at);
        if (frame == std::string::npos) break;
        const std::string line = report.substr(frame, report.find('\n', frame) - frame);
        if (line.find("libcrypto") != std::string::npos || line.find("libssl") != std::string::npos) leaks++;
    }
    return leaks;
}

// The script's literal form of bytes.
inline std::string binary_literal(const Bytes& bytes) { return "#{" + hex_text(bytes) + "}"; }

}  // namespace crypt_test
