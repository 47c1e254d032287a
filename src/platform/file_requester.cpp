#include "platform/file_requester.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/x11/display.h"

namespace {

constexpr int EXEC_FAILED = 127;

// Zenity's output until it closes it. Meanwhile our windows stay painted:
// what the display sends is served, but no script runs and the user's input
// to them is dropped, as under a modal dialog of our own.
std::string read_answer(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        x11_pump_without_input();
        // A lost display gives -1, which poll passes over.
        pollfd fds[2] = {{fd, POLLIN, 0}, {x11_fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!fds[0].revents) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

RequestAnswer request_file(const FileRequest& request, std::vector<std::string>& chosen) {
    chosen.clear();
    if (!x11_display()) return RequestAnswer::UNAVAILABLE;
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.title};
    if (!request.start.empty()) args.push_back("--filename=" + request.start);
    if (!request.only_one) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    if (request.save) args.push_back("--save");
    for (const auto& [name, patterns] : request.filters) {
        std::string filter = name + " |";
        for (const std::string& p : patterns) filter += " " + p;
        args.push_back("--file-filter=" + filter);
    }
    int out[2];
    if (pipe(out) != 0) return RequestAnswer::UNAVAILABLE;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return RequestAnswer::UNAVAILABLE;
    }
    if (pid == 0) {
        // The child gets the signals the event loop keeps blocked, with their defaults.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("zenity", argv.data());
        _exit(EXEC_FAILED);
    }
    close(out[1]);
    const std::string text = read_answer(out[0]);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == EXEC_FAILED) return RequestAnswer::UNAVAILABLE;
    if (WEXITSTATUS(status) != 0) return RequestAnswer::CANCELLED;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) chosen.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return chosen.empty() ? RequestAnswer::CANCELLED : RequestAnswer::CHOSEN;
}
