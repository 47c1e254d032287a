// Ctrl+C while the program waits on the network: in a host name lookup, in
// an accept and in a read, each stops at once with the escape text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "support/peer.h"
#include "support/vanto_process.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

void expect_escape(VantoProcess& p) {
    ASSERT_TRUE(p.wait_for_output("ready\n")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t sent = clock_ms();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 130) << p.output();
    EXPECT_LT(p.ended_at - sent, 1000) << "the signal was seen late";
    EXPECT_EQ(p.output(), "ready\n(escape)\n");
}

TEST(NetEscape, StopsAnAccept) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed port could be taken";
    VantoProcess p({"-qw", "--do", "l: open tcp://:7600 print {ready} first l print {ran on}"}, "");
    expect_escape(p);
}

TEST(NetEscape, StopsARead) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed port could be taken";
    VantoProcess p({"-qw", "--do", "l: open tcp://:7601 c: open tcp://127.0.0.1:7601 print {ready} copy c print {ran on}"},
                   "");
    expect_escape(p);
}

// A lookup that never ends: the names go to a DNS server that takes the
// question and never answers. The test runs in a mount namespace of its own
// (its private name files say so), whose nsswitch.conf and resolv.conf it
// replaces for as long as it runs.
struct BoundFile {
    std::string target;
    bool bound;
    BoundFile(const std::string& text, const std::string& over) : target(over) {
        const std::string path = testing::TempDir() + "vanto_bound_" + std::to_string(getpid()) + "_" +
                                 std::to_string(std::hash<std::string>{}(over));
        std::ofstream(path) << text;
        bound = mount(path.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) == 0;
        std::remove(path.c_str());
    }
    ~BoundFile() {
        if (bound) umount2(target.c_str(), MNT_DETACH);
    }
};

TEST(NetEscape, StopsAHostNameLookup) {
    if (!test_support::private_name_files()) GTEST_SKIP() << "no private network namespace for the name files";
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(0x7F000035);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    {
        BoundFile nsswitch("hosts: dns\n", "/etc/nsswitch.conf");
        BoundFile resolv("nameserver 127.0.0.53\noptions timeout:30 attempts:1\n", "/etc/resolv.conf");
        ASSERT_TRUE(nsswitch.bound && resolv.bound);
        VantoProcess p({"-qw", "--do", "print {ready} read dns://never.answered.invalid print {ran on}"}, "");
        expect_escape(p);
    }
    close(silent);
}

}  // namespace
