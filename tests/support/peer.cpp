/*
 * Forks a Python script into its own process group with both output streams going to a file, then
 * polls that file until a port is announced, the script ends or time runs out. The group id is
 * held until the leader is reaped and is then set to -1, with the wait status kept for later
 * callers. The destructor and a wait that sees the leader exit both end the group through stop().
 */
#include "support/peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/whole_file.h"

namespace test_support {

namespace {

constexpr int READY_WAIT_MS = 30000;  // far above need: a loaded machine starts Python slowly
constexpr int STOP_WAIT_MS = 1000;

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Takes less than 1000 ms, since nanosleep rejects a tv_nsec of a full second or more.
void pause_ms(int ms) {
    const timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// The port of the first "ready PORT" line, or 0.
int ready_port(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A line without its newline may be half written: "ready 80" could still become "ready
        // 8080".
        if (end == std::string::npos) return 0;
        if (text.compare(at, 6, "ready ") == 0) return std::atoi(text.c_str() + at + 6);
        at = end + 1;
    }
    return 0;
}

}  // namespace

Peer::Peer(const std::string& script, const std::vector<std::string>& args) {
    static int serial = 0;
    const char* tmp = std::getenv("TMPDIR");
    output_path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vanto_peer_" + std::to_string(getpid()) + "_" +
                   std::to_string(serial++) + ".out";
    const std::string path = source_path("tests/peers/" + script);
    std::vector<std::string> words{"/usr/bin/python3", "-u", path};
    words.insert(words.end(), args.begin(), args.end());
    group_ = fork();
    if (group_ == 0) {
        setpgid(0, 0);
        // Blocked and ignored signals survive exec, so both are reset before the script starts.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) signal(s, SIG_DFL);
        const int out = open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) _exit(126);
        // The copies made by dup2 lack the close-on-exec flag, so they stay open in Python while
        // the two originals close.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (group_ < 0) return;
    // Set here as well, so the group exists whichever of the two runs first.
    setpgid(group_, group_);
    const int64_t start = now_ms();
    while (now_ms() - start < READY_WAIT_MS) {
        port_ = ready_port(output());
        if (port_ > 0) return;
        int status = 0;
        if (waitpid(group_, &status, WNOHANG) == group_) {
            status_ = status;
            // The leader is reaped here, so its id may be reused and must not be signalled later.
            group_ = -1;
            return;
        }
        pause_ms(5);
    }
}

Peer::~Peer() {
    stop();
    std::remove(output_path_.c_str());
}

std::string Peer::output() const { return read_whole(output_path_); }

bool leader_exited(pid_t group) {
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has exited; si_pid then stays 0 and tells
    // the cases apart.
    return waitid(P_PID, static_cast<id_t>(group), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == group;
}

int end_group(pid_t group) {
    kill(-group, SIGTERM);
    // The leader is left a zombie until the rest of its group is gone, so
    // the group's id cannot pass to another process meanwhile.
    const int64_t start = now_ms();
    while (!leader_exited(group) && now_ms() - start <= STOP_WAIT_MS) pause_ms(5);
    kill(-group, SIGKILL);
    int status = 0;
    waitpid(group, &status, 0);
    return status;
}

int Peer::stop() {
    if (group_ <= 0) return status_;
    status_ = end_group(group_);
    group_ = -1;
    return status_;
}

int Peer::wait_for_exit(int timeout_ms) {
    const int64_t start = now_ms();
    while (group_ > 0 && now_ms() - start < timeout_ms) {
        if (leader_exited(group_)) {
            stop();
            break;
        }
        pause_ms(10);
    }
    if (group_ > 0) return -1;
    // A death by signal is reported as a shell does: SIGTERM, 15, gives 143.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

bool in_private_network() { return std::getenv("VANTO_NETNS") != nullptr; }
bool private_name_files() { return std::getenv("VANTO_NETNS_FILES") != nullptr; }

std::string source_path(const std::string& relative) { return std::string(VANTO_SOURCE_DIR) + "/" + relative; }

}  // namespace test_support
