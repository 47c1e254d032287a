// The network layer under load, through the real interpreter: a script
// server echoing a thousand connections, and 100 MB through an echo peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/peer.h"
#include "support/vanto_process.h"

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
    VantoProcess server({"-qw", script}, "");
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
    VantoProcess client({"-qw", script, std::to_string(echo.port())}, "");
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_EQ(client.output(), "100000000 true\n");
    std::remove(script.c_str());
}

}  // namespace
