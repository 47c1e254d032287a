// Network peers for tests: a Python program of tests/peers run with
// /usr/bin/python3 in a process group of its own.
//
//   test_support::Peer echo("echo.py", {"--mode", "echo"});
//   ASSERT_TRUE(echo.ready()) << echo.output();
//   ... connect to 127.0.0.1:echo.port() ...
//
// The peer prints "ready PORT" on its standard output once it listens; the
// constructor waits for that line for at most 30 seconds (ready() is false
// when it did not come). Everything the peer prints (both streams) goes to
// a file that output() reads. The destructor, or stop(), ends the whole
// group by its id (SIGTERM, then SIGKILL after a second) and reaps it.
//
// Network tests are files named *_net_test.cpp anywhere under tests/ (and
// everything in tests/host/net/); they build into the `net_tests` binary,
// which ctest runs under tests/support/in_netns, one test per namespace.
// Inside it VANTO_NETNS=1, and VANTO_NETNS_FILES=1 when /etc/hosts
// (vanto-test.invalid = 127.0.0.5) and /etc/nsswitch.conf are the private
// ones; a case that needs them skips with GTEST_SKIP when they are missing:
//   if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace";
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class Peer {
public:
    // `script` is a file name in tests/peers; `args` follow it.
    explicit Peer(const std::string& script, const std::vector<std::string>& args = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t group() const { return group_; }
    // What the peer printed so far.
    std::string output() const;
    // Ends the group and waits for the peer; answers its exit status as
    // waitpid gives it (or -1 when it was never started).
    int stop();
    // Waits up to `timeout_ms` for a peer that ends by itself: its exit code,
    // or -1 when it is still running (it is then left to stop()).
    int wait_for_exit(int timeout_ms);

private:
    pid_t group_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string output_path_;
};

// Whether the leader of a test's process group has exited; it is left
// unreaped, so that the group's id stays taken.
bool leader_exited(pid_t group);
// Ends a process group a test started (SIGTERM, then SIGKILL after a
// second), reaping the leader last; answers its status as waitpid gives it.
int end_group(pid_t group);

// Whether the test runs in its own network namespace (VANTO_NETNS), and
// whether its private /etc/hosts and nsswitch.conf are there too.
bool in_private_network();
bool private_name_files();

// The path of a file in the source tree.
std::string source_path(const std::string& relative);

}  // namespace test_support
