// A script run with net-watch on, and the check that its dialogue log shows
// each masked line but no secret, plain or encoded.
//
//   const std::string out = test_support::run_watched_script("ftp", "print read ftp://...\n");
//   test_support::expect_masked(out, {"PASS ********"}, {"the-password", "dGhlLXBhc3N3b3Jk"});
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>

#include "support/vanto_process.h"

namespace test_support {

// Runs `body` after a header that sets net-watch, then prints "done"; the
// script must end well and reach that line. Answers everything it printed.
inline std::string run_watched_script(const std::string& name, const std::string& body) {
    const std::string script = testing::TempDir() + "vanto_" + name + "_" + std::to_string(getpid()) + ".vt";
    std::ofstream(script) << "VANTO [Title: \"" << name << "\"]\nnet-watch: true\n" << body << "print \"done\"\n";
    VantoProcess run({"-qw", script}, "");
    EXPECT_EQ(run.wait(), 0);
    const std::string out = run.output();
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    std::remove(script.c_str());
    return out;
}

inline void expect_masked(const std::string& out, std::initializer_list<const char*> logged,
                          std::initializer_list<const char*> hidden) {
    for (const char* line : logged) EXPECT_NE(out.find(line), std::string::npos) << line << " not in:\n" << out;
    for (const char* secret : hidden) EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in:\n" << out;
}

}  // namespace test_support
