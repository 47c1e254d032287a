// A shell command run from a test: standard output and error together,
// standard input empty, and the exit code (-1 when it did not exit).
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct CommandRun {
    std::string output;
    int exit_code;
};

inline CommandRun run_command(const std::string& command) {
    CommandRun run{"", -1};
    FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace test_support
