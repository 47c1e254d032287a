// Serial ports through the real interpreter, over pseudo-terminal pairs that
// socat makes: the interpreter opens one end of each pair, and a peer thread
// of the test answers on the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.h"

namespace {

std::string temp_dir() {
    // Made once per process. The process id in the name keeps test runs at the same time out of
    // each other's directory.
    static const std::string dir = [] {
        const std::string d = testing::TempDir() + "vanto_serial_" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string run(const std::string& command) { return test_support::run_command(command).output; }

// Two linked pseudo-terminals, DIR/<name>a and DIR/<name>b, for the test's life.
struct PtyPair {
    pid_t pid = -1;
    std::string a, b;

    // Old links are removed first, so that finding both paths later proves this socat made them.
    // The wait ends after 500 x 10 ms, about 5 s, and reports nothing; the caller has to check
    // ready().
    explicit PtyPair(const std::string& name) : a(temp_dir() + "/" + name + "a"), b(temp_dir() + "/" + name + "b") {
        std::filesystem::remove(a);
        std::filesystem::remove(b);
        pid = fork();
        if (pid == 0) {
            // A blocked signal stays blocked across exec. Clearing the mask makes sure that socat
            // receives the SIGTERM of the destructor.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const std::string end_a = "pty,raw,echo=0,link=" + a;
            const std::string end_b = "pty,raw,echo=0,link=" + b;
            execlp("socat", "socat", end_a.c_str(), end_b.c_str(), static_cast<char*>(nullptr));
            // Reached if socat could not be started. _exit leaves without running the exit
            // handlers or flushing the buffers copied from the test process.
            _exit(127);
        }
        for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PtyPair() {
        // After a failed fork pid is -1, and kill(-1) would signal every process the user may
        // signal. Waiting after the kill leaves no zombie behind.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool ready() const { return std::filesystem::exists(a) && std::filesystem::exists(b); }
};

// Answers lines on the far ends: on `first`, ping -> pong, more -> x, stty ->
// the line settings of `watched` (kept for the test), then done; on `second`, go -> y.
struct Peer {
    // Opened with O_NOCTTY, so that neither terminal can become the controlling terminal of the
    // test.
    int first, second;
    std::string watched;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string settings;
    // Must stay the last member. Members are initialised in the order of their declaration, and
    // serve() uses the descriptors, stop, lock and settings as soon as the thread starts.
    std::thread thread;

    Peer(const std::string& first_path, const std::string& second_path, std::string watched_path)
        : first(open(first_path.c_str(), O_RDWR | O_NOCTTY)), second(open(second_path.c_str(), O_RDWR | O_NOCTTY)),
          watched(std::move(watched_path)), thread([this] { serve(); }) {}
    // The thread is joined before the descriptors are closed, because serve() still polls and
    // reads them. When idle it notices stop within the 50 ms of its poll.
    ~Peer() {
        stop = true;
        thread.join();
        close(first);
        close(second);
    }

    // Any other line gets no reply. For stty the settings are stored before "done" is sent, so a
    // script that has read "done" knows that they are there for the test.
    void answer(int fd, const std::string& line) {
        std::string reply;
        if (line == "ping") reply = "pong\n";
        if (line == "more") reply = "x\n";
        if (line == "go") reply = "y\n";
        if (line == "stty") {
            // Runs before the lock is taken, so the lock is held just for the assignment.
            const std::string s = run("stty -F " + watched);
            std::lock_guard<std::mutex> guard(lock);
            settings = s;
            reply = "done\n";
        }
        if (!reply.empty()) [[maybe_unused]] ssize_t n = write(fd, reply.data(), reply.size());
    }

    void serve() {
        // One buffer per port, since a read may end in the middle of a line or bring several.
        std::string pending[2];
        while (!stop) {
            pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
            // A timeout or a failed poll goes back to the loop's test of stop.
            if (poll(fds, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; i++) {
                if (!(fds[i].revents & POLLIN)) continue;
                char chunk[256];
                const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n <= 0) continue;
                pending[i].append(chunk, static_cast<size_t>(n));
                // Answers each whole line and keeps the rest: "ping\nmo" answers ping and leaves
                // "mo" for the next read.
                for (size_t end; (end = pending[i].find('\n')) != std::string::npos;) {
                    answer(fds[i].fd, pending[i].substr(0, end));
                    pending[i].erase(0, end + 1);
                }
            }
        }
    }
};

// Keeps the lines that show printed, without their "=> ". Searching backwards from position 0 is a
// test for a prefix, so other output of the interpreter is passed over.
std::vector<std::string> result_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("=> ", 0) == 0) lines.push_back(line.substr(3));
    return lines;
}

// Puts two helpers in front of the body. Each show line prints one "=> " line, holding either the
// molded result or "error" and the code, so a failing line does not stop those after it.
std::string run_script(const std::string& body) {
    const std::string path = temp_dir() + "/script.vt";
    // The temporary stream closes at the end of the statement, so the script is completely on disk
    // before the interpreter is started.
    std::ofstream(path) << "VANTO []\n"
                           "result-of: func [code [block!] /local r] [\n"
                           "    either error? set/any 'r try code [r: disarm r join \"error \" r/code] [mold :r]]\n"
                           "show: func [code [block!]] [print [\"=>\" result-of code]]\n"
                        << body;
    return run("cd " + temp_dir() + " && HOME=" + temp_dir() + " " VANTO_BINARY " -qws " + path + " < /dev/null");
}

TEST(SerialPort, UrlsAndSettings) {
    const std::string output = run_script(R"(
        show [p: make port! serial://port2/19200/7/even/2 reduce [p/device p/speed p/data-bits p/parity p/stop-bits]]
        show [p: make port! serial:// reduce [p/device p/speed p/data-bits p/parity p/stop-bits p/rts-cts]]
        show [p: make port! serial://port1/ODD/2/ p/parity]
        show [make port! serial://port1/5]
        show [make port! serial://port1/20]
        show [make port! serial://port1/9600/mark]
        show [make port! serial://modem1]
        show [make port! [scheme: 'serial data-bits: 6]]
        show [system/ports/serial]
        show [open serial://port3]
        show [open serial://port0]
    )");
    EXPECT_EQ(result_lines(output), (std::vector<std::string>{
                                        "[port2 19200 7 even 2]",
                                        "[port1 9600 8 none 1 true]",
                                        "ODD",
                                        "error 505",
                                        "error 505",
                                        "error 505",
                                        "error 505",
                                        "error 505",
                                        "[com1 com2]",
                                        "error 505",
                                        "error 505",
                                    }))
        << output;
}

TEST(SerialPort, BytesBothWaysWaitsAndSlots) {
    // The peer answers on the far ends of one and two. Pair three has no peer; the script opens
    // both of its ends to use up port slots.
    PtyPair one("one"), two("two"), three("three");
    ASSERT_TRUE(one.ready() && two.ready() && three.ready()) << "socat made no pseudo-terminals";
    std::string settings;
    std::string output;
    {
        // The peer lives in this inner block, so its thread has ended and its terminals are closed
        // before the pairs are taken down.
        Peer peer(one.b, two.b, one.a);
        // The place in this list gives the port number: port1 is one.a, port2 two.a, port3
        // three.a, port4 three.b and port5 one.b.
        output = run_script("system/ports/serial: reduce [%" + one.a + " %" + two.a + " %" + three.a + " %" + three.b +
                            " %" + one.b + "]\n" + R"(
            buf: copy #{}
            show [p0: open serial://PORT1/19200 p1: open serial://port2 reduce [p0/port-id p1/port-id]]
            show [write-io p0 "ping^/" 5]
            show [same? p0 wait [p0 5]]
            show [read-io p0 buf 100 to-string buf]
            show [clear buf insert p0 "more^/" none? wait [p1 1]]
            show [insert p1 "go^/" same? p1 wait [p1 5]]
            show [read-io p1 buf 100 to-string buf]
            show [clear buf wait [p0 5] read-io p0 buf 100 to-string buf]
            show [p1/timeout: 1 read-io p1 buf 10]
            show [p0/speed: 38400 update p0 insert p0 "stty^/" wait [p0 5] clear buf read-io p0 buf 100 to-string buf]
            show [p0/speed: 'fast update p0]
            show [open serial://port1]
            show [p2: open serial://port3 p3: open serial://port4 open serial://port5]
            show [close p1 p4: open serial://port5 p4/port-id]
            show [close p0 p0: open serial://port1 p0/port-id]
        )");
        // The peer thread is still running here, so its settings are copied under the lock before
        // the block ends.
        std::lock_guard<std::mutex> guard(peer.lock);
        settings = peer.settings;
    }
    // The wait on p1 gives none although p0 has an answer coming, and "x" can still be read from
    // p0 after the exchange on p1. With port-ids 0 to 3 in use a fifth open gives error 500;
    // closing p1 frees id 1 for port5, and port1 gets id 0 again after its own close.
    EXPECT_EQ(result_lines(output), (std::vector<std::string>{
                                        "[0 1]",
                                        "5",
                                        "true",
                                        "\"pong^/\"",
                                        "true",
                                        "true",
                                        "\"y^/\"",
                                        "\"x^/\"",
                                        "error 518",
                                        "\"done^/\"",
                                        "error 505",
                                        "error 500",
                                        "error 500",
                                        "1",
                                        "0",
                                    }))
        << output;
    // stty looked at the interpreter's own end of the pair, so this shows that update passed the
    // new speed on to the terminal.
    EXPECT_NE(settings.find("speed 38400 baud"), std::string::npos) << settings;
}

}  // namespace
