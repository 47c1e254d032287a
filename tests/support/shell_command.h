// A shell command run from a test: what it writes on standard output, and
// its exit code (-1 when it did not start or did not exit).
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct CommandRun {
    std::string output;
    int exit_code;
};

// The command as given: its standard error and input are the test's unless it redirects them.
inline CommandRun read_command(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"(could not start " + command + ")", -1};
    CommandRun run{"", -1};
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Standard output and error together, standard input empty.
inline CommandRun run_command(const std::string& command) { return read_command(command + " 2>&1 </dev/null"); }

}  // namespace test_support
