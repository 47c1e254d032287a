// Child processes: started with posix_spawnp, their standard streams chosen
// per stream, their end seen through a pidfd in the event loop. The child
// gets an empty signal mask and default dispositions, and no descriptor of
// ours past 2. Children nobody waits for are reaped on SIGCHLD by their own
// pids, never by waitpid(-1), which would take other libraries' children.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a child's standard stream is.
constexpr int CHILD_INHERIT = -1;   // ours
constexpr int CHILD_DEV_NULL = -2;  // /dev/null

// Starts argv[0] (searched in PATH) in `directory` (empty: ours), with the
// descriptors (or CHILD_INHERIT, CHILD_DEV_NULL) as its 0, 1 and 2. Answers
// the pid, or -1 with errno set.
pid_t spawn_process(const std::vector<std::string>& argv, const std::string& directory, const int streams[3]);

// Splits a command line into words by POSIX shell quoting: blanks separate,
// '...' is literal, "..." keeps \" \\ \$ \` literal, a backslash quotes the next
// character. No expansion and no globbing. Nothing when a quote is not closed
// or the text holds an unquoted shell operator (| & ; < > ( ) ` or a line
// end), which only a shell can run.
std::optional<std::vector<std::string>> split_command_line(std::string_view text);

// A pipe whose both ends are close-on-exec; ours is made non-blocking.
// Answers false on failure. fds[0] reads, fds[1] writes.
bool make_pipe(int fds[2], bool our_end_is_read);

// write() to a pipe a child reads; a child that has closed it gives EPIPE,
// never SIGPIPE.
ssize_t write_to_child(int fd, const void* data, size_t size);

// A pidfd for the child (readable once it has ended), or -1.
int open_pidfd(pid_t pid);
// The child's exit code once it has ended (128 + N when signal N killed
// it), or nothing while it runs. Reaps it.
std::optional<int> reap_process(pid_t pid);
// Hands a child over to the SIGCHLD reaper: nobody will wait for it.
void forget_process(pid_t pid);

// The path of the running program.
std::string own_executable();

// How many descriptors the process may hold open now (its soft limit).
uint32_t open_descriptor_limit();
