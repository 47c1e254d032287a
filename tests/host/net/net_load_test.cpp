// The network layer under load, through the real interpreter: a script
// server echoing a thousand connections, and 100 MB through an echo peer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/peer.h"
#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::clock_ms;
using test_support::Peer;
using test_support::VantoProcess;

std::string write_script(const std::string& name, const std::string& body) {
    const std::string path = testing::TempDir() + "vanto_net_" + std::to_string(getpid()) + "_" + name + ".vt";
    std::ofstream(path) << "VANTO [Title: \"" << name << "\"]\n" << body;
    return path;
}

bool wait_for_output(const VantoProcess& p, const std::string& text, int64_t limit_ms) {
    const int64_t start = clock_ms();
    while (clock_ms() - start < limit_ms) {
        if (p.output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every connection served and closed, the server holds the descriptors it
// held before the first one came.
// The driver has 100 connections open at once: with the default backlog of 5
// the kernel overflowed the listen queue hundreds of times and answered with
// SYN cookies, and a slow server (sanitizers, a loaded machine) once saw a
// connection reset. The server listens with a backlog for the load it serves.
TEST(NetLoad, AScriptServerEchoesAThousandConnections) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed port could be taken";
    const std::string script = write_script("server", R"(
l: open/binary [scheme: 'tcp port-id: 7700 backlog: 128]
before: length? read %/proc/self/fd/
print ["ready" before]
conns: copy []
served: 0
buf: make binary! 65536
while [served < 1000] [
    foreach p wait/all head insert copy conns l [
        either same? p l [append conns first l] [
            clear buf
            either 0 < read-io p buf 65536 [write-io p buf length? buf] [
                close p
                remove find conns p
                served: served + 1
            ]
        ]
    ]
]
print ["after" length? read %/proc/self/fd/ length? conns]
)");
    VantoProcess server({"-qw", "--secure", "allow", script}, "");
    ASSERT_TRUE(wait_for_output(server, "ready", 10000)) << server.output();
    Peer driver("load_driver.py", {"--port", "7700", "--count", "1000", "--open", "100"});
    ASSERT_TRUE(driver.ready()) << driver.output();
    EXPECT_EQ(driver.wait_for_exit(240000), 0) << driver.output();
    EXPECT_NE(driver.output().find("ok 1000"), std::string::npos) << driver.output();
    EXPECT_EQ(server.wait(), 0) << server.output();
    std::smatch m;
    const std::string out = server.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("ready (\\d+)\nafter (\\d+) (\\d+)"))) << out;
    EXPECT_EQ(m[1], m[2]) << "descriptors before the first connection and after the last";
    EXPECT_EQ(m[3], "0");
    std::remove(script.c_str());
}

// The port the server script printed after "ready ", or 0.
int ready_port(const VantoProcess& p) {
    std::smatch m;
    const std::string out = p.output();
    return std::regex_search(out, m, std::regex("ready (\\d+)\n")) ? std::stoi(m[1]) : 0;
}

// The listen queue's length the kernel holds for a listening port.
int listen_queue(int port) {
    const std::string line =
        test_support::read_command("ss -Hltn 'sport = :" + std::to_string(port) + "' 2>&1").output;
    std::smatch m;
    return std::regex_search(line, m, std::regex("LISTEN +\\d+ +(\\d+) ")) ? std::stoi(m[1]) : -1;
}

void connect_once(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// A listener without a backlog of its own queues as many connections as the
// system lets it; a script's own backlog is used as given.
TEST(NetLoad, AListenerWithoutABacklogTakesTheLargestQueue) {
    const std::string script = write_script("backlog", R"(
plain: open tcp://:0
own: open [scheme: 'tcp port-id: 0 backlog: 7]
print ["ready" plain/port-id]
print ["own" own/port-id]
close first plain
)");
    VantoProcess server({"-qw", "--secure", "allow", script}, "");
    ASSERT_TRUE(wait_for_output(server, "own", 10000)) << server.output();
    std::smatch m;
    const std::string out = server.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("own (\\d+)\n"))) << out;
    const int largest = std::min(SOMAXCONN, std::stoi(test_support::read_whole("/proc/sys/net/core/somaxconn")));
    EXPECT_EQ(listen_queue(ready_port(server)), largest) << "no backlog given";
    EXPECT_EQ(listen_queue(std::stoi(m[1])), 7) << "backlog: 7";
    connect_once(ready_port(server));
    EXPECT_EQ(server.wait(), 0) << server.output();
    std::remove(script.c_str());
}

// Past the process's descriptor limit a socket cannot be opened (506); one
// closed makes room for the next.
TEST(NetLoad, PastTheDescriptorLimitASocketCannotOpen) {
    const std::string script = write_script("limit", R"(
ports: copy []
e: try [forever [append ports open udp://127.0.0.1:7101]]
print [get in disarm e 'code 30 < length? ports]
close last ports
p: open udp://127.0.0.1:7101
print port? p
)");
    const test_support::CommandRun run = test_support::read_command(
        std::string("/bin/bash -c 'ulimit -n 64; ") + VANTO_BINARY + " -qw --secure allow " + script + "' 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "506 true\ntrue\n");
    std::remove(script.c_str());
}

// The soft limit of descriptors raised for a test that holds many, as far as
// the hard limit allows; put back at the end.
struct DescriptorLimit {
    rlimit saved{};
    bool raised = false;
    explicit DescriptorLimit(rlim_t wanted) {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit more = saved;
        if (more.rlim_cur >= wanted) {
            raised = true;
            return;
        }
        if (more.rlim_max != RLIM_INFINITY && more.rlim_max < wanted) return;
        more.rlim_cur = wanted;
        raised = setrlimit(RLIMIT_NOFILE, &more) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

// A server with 1,000 idle connections open still accepts and serves a load
// beside them, then each idle one; its listener keeps the default backlog.
TEST(NetLoad, AThousandIdleConnectionsAndALoadBesideThem) {
    DescriptorLimit limit(4096);
    if (!limit.raised) GTEST_SKIP() << "the hard limit of descriptors is below 4096";
    const std::string script = write_script("idle", R"(
l: open/binary tcp://:0
print ["ready" l/port-id]
total: to integer! system/script/args
conns: copy []
closed: 0
most: 0
buf: make binary! 65536
while [closed < total] [
    foreach p wait/all head insert copy conns l [
        either same? p l [append conns first l most: max most length? conns] [
            clear buf
            either 0 < read-io p buf 65536 [write-io p buf length? buf] [
                close p
                remove find conns p
                closed: closed + 1
            ]
        ]
    ]
]
print ["served" closed "at most" most]
)");
    VantoProcess server({"-qw", "--secure", "allow", script, "1200"}, "");
    ASSERT_TRUE(wait_for_output(server, "ready", 10000)) << server.output();
    Peer driver("load_driver.py",
                {"--port", std::to_string(ready_port(server)), "--idle", "1000", "--count", "200", "--open", "50"});
    ASSERT_TRUE(driver.ready()) << driver.output();
    const int driven = driver.wait_for_exit(240000);
    EXPECT_EQ(driven, 0) << driver.output() << server.output();
    EXPECT_NE(driver.output().find("ok 200"), std::string::npos) << driver.output();
    // A server that stopped serving would wait for the rest for ever.
    if (driven != 0) server.signal(SIGKILL);
    EXPECT_EQ(server.wait(), 0) << server.output();
    std::smatch m;
    const std::string out = server.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("served 1200 at most (\\d+)"))) << out;
    EXPECT_GT(std::stoi(m[1]), 1000) << "the idle connections and the load were open together";
    std::remove(script.c_str());
}

TEST(NetLoad, AHundredMegabytesComeBackWhole) {
    Peer echo("echo.py");
    ASSERT_TRUE(echo.ready()) << echo.output();
    const std::string script = write_script("stream", R"(
p: open/binary join tcp://127.0.0.1: system/script/args
out: open [scheme: 'checksum algorithm: 'sha1]
back: open [scheme: 'checksum algorithm: 'sha1]
random/seed 7
chunk: make binary! 32000
loop 32000 [insert tail chunk to char! random 255]
buf: make binary! 32000
total: 0
loop 3125 [
    loop 4 [poke chunk random 32000 to char! random 255]
    write-io p chunk 32000
    insert out chunk
    clear buf
    while [32000 > length? buf] [read-io p buf 32000 - length? buf]
    insert back buf
    total: total + length? buf
]
update out update back
print [total equal? copy out copy back]
close p
)");
    VantoProcess client({"-qw", "--secure", "allow", script, std::to_string(echo.port())}, "");
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_EQ(client.output(), "100000000 true\n");
    std::remove(script.c_str());
}

}  // namespace
