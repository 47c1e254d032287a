/*
 * Starts child processes, feeds them through pipes and collects their exit codes. A child from
 * spawn_process is finished in one of two ways: its owner polls reap_process, for instance once
 * the pidfd turns readable, or forget_process puts the pid on a list that the SIGCHLD handler
 * sweeps. That handler is installed by the first spawn or forget. split_command_line turns text
 * into words for an argv without a shell, and gives up where a shell would be needed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/event_loop.h"
#include "platform/tty.h"

extern char** environ;

namespace {

constexpr int PIPE_ROOM = 1 << 20;

// Pids handed to forget_process and not yet reaped; reap_unwaited removes them.
std::vector<pid_t> unwaited;

void reap_unwaited(int) {
    for (size_t i = 0; i < unwaited.size();) {
        int status;
        const pid_t r = waitpid(unwaited[i], &status, WNOHANG);
        // ECHILD means the child was already collected elsewhere, so the entry would stay for good
        // if it were kept.
        if (r == unwaited[i] || (r < 0 && errno == ECHILD)) {
            // The last entry fills the gap, so i stays put to look at it next: with [a, b, c] and
            // a ended, the list becomes [c, b] and c is checked at index 0.
            unwaited[i] = unwaited.back();
            unwaited.pop_back();
        } else {
            i++;
        }
    }
}

void init_process_layer() {
    static bool done;
    if (done) return;
    done = true;
    set_signal_handler(SIGCHLD, reap_unwaited);
}

bool is_operator(char c) {
    return c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')' || c == '`' ||
           c == '\n' || c == '\r';
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv, const std::string& directory, const int streams[3]) {
    init_process_layer();
    // The child may write where we do: what we wrote before goes first.
    stdout_flush();
    // The pointers refer to the strings in argv, which outlive the spawn call. argv needs at least
    // one element, because args[0] names the program.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // CHILD_INHERIT adds no action, which leaves that stream as it is. Actions run in the order
    // they are added.
    for (int i = 0; i < 3; i++) {
        if (streams[i] == CHILD_DEV_NULL) {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (streams[i] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, streams[i], i);
        }
    }
    // Must follow the dup2 actions, whose sources would otherwise already be closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    // The dispositions of these two signals cannot be changed, so they are left out of the set.
    // The others are reset because ignored signals would stay ignored across exec.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // posix_spawnp returns its error instead of setting errno; it is stored after the clean-up
        // calls so that they cannot overwrite it.
        errno = error;
        return -1;
    }
    return pid;
}

std::optional<std::vector<std::string>> split_command_line(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: a '' b gives three words. Pieces that touch
    // join into one, so a'b c'"d" gives the single word "ab cd".
    bool in_word = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            i++;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, end - i - 1));
            in_word = true;
            i = end + 1;
        } else if (c == '"') {
            in_word = true;
            for (i++;; i++) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') break;
                // Before any other character the backslash itself is kept: "a\tb" in double quotes
                // stays a, backslash, t, b.
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"\\$`\n", text[i + 1])) i++;
                word += text[i];
            }
            i++;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            word += text[i + 1];
            in_word = true;
            i += 2;
        } else if (is_operator(c)) {
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
            i++;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

ssize_t write_to_child(int fd, const void* data, size_t size) {
    // A child that stops reading must not end us, yet SIGPIPE keeps its
    // disposition for everything else (a closed standard output still ends
    // the program quietly): the signal is held on this thread for the write,
    // and one it raised is taken back before the mask is restored.
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not ours to take back.
    const bool was_pending = sigismember(&pending, SIGPIPE);
    const ssize_t n = write(fd, data, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        // A zero timeout makes this a poll, so it does not wait if no signal is there.
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

bool make_pipe(int fds[2], bool our_end_is_read) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A larger pipe means fewer wake-ups per megabyte; the default is fine too.
    fcntl(fds[0], F_SETPIPE_SZ, PIPE_ROOM);
    const int ours = our_end_is_read ? fds[0] : fds[1];
    // The two ends have separate status flags, so the child's end stays blocking, as ordinary
    // programs expect.
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
    return true;
}

// Open it before the child is reaped; afterwards the pid may belong to another process.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::optional<int> reap_process(pid_t pid) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    // Waiting failed, for instance because the child was already reaped, so its exit code is lost.
    if (r < 0) return -1;
    // Follows the shell's convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

void forget_process(pid_t pid) {
    init_process_layer();
    // From here on the handler may reap the pid, so the caller must not pass it to reap_process
    // any more.
    unwaited.push_back(pid);
    // It may have ended before we listened.
    reap_unwaited(SIGCHLD);
}

std::string own_executable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink cuts long paths silently and adds no NUL. A completely filled buffer may therefore
    // be a cut path, and gives an empty string.
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

uint32_t open_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    // No limit still stops where a slot number stays an int.
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 0x7FFFFFFF ? 0x7FFFFFFFu
                                                                       : static_cast<uint32_t>(limit.rlim_cur);
}
