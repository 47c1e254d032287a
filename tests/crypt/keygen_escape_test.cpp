// Escape (SIGINT) during parameter generation: the library is told to stop
// from the progress callback, the native halts once it has returned, and
// nothing the library made is left behind (the sanitizer build runs the
// program with leak detection on).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "crypt/program_run.h"

extern char** environ;

namespace crypt_test {
namespace {

TEST(KeygenProgress, InterruptDuringDhGenerationHalts) {
    const std::string script = write_temp("escape.vt",
                                          "VANTO [Title: \"escape\"]\n"
                                          "print \"started\"\n"
                                          "dh-make-key/generate 2048 2\n"
                                          "print \"finished\"\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_text.emplace_back(*e);
    env_text.emplace_back("ASAN_OPTIONS=detect_leaks=1");
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string binary = VANTO_BINARY;
    std::string flags = "-qw";
    char* argv[] = {binary.data(), flags.data(), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // The first progress mark shows the library is generating.
    std::string output;
    bool interrupted = false;
    char chunk[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) break;
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        output.append(chunk, static_cast<size_t>(n));
        if (!interrupted && output.find("started\n") != std::string::npos &&
            output.find_first_of(".+*", output.find("started\n")) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(script.c_str());
    EXPECT_TRUE(interrupted) << output;
    EXPECT_TRUE(WIFEXITED(status)) << "the program ends by itself, not by the signal: " << output;
    EXPECT_EQ(output.find("finished"), std::string::npos) << output;
    // The interpreter's own memory lives until the exit by design; a leak
    // of the library's is one whose allocation was made by the library.
    EXPECT_EQ(library_leaks(output), 0) << output;
}

}  // namespace
}  // namespace crypt_test
