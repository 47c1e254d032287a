/*
 * Blocks one thread in poll over a wake eventfd, a signalfd and the watched descriptors, then
 * calls handlers kept in a single Loop. A pass of run_loop runs the prepare hooks, builds the poll
 * set, polls, and then serves messages, signals, descriptors and lastly timers. Other threads come
 * in through post_message and wake_loop; the state besides the message queue has no lock and
 * belongs to the loop's thread. Handlers may change watches and timers in mid-pass, so dispatch
 * finds entries again by descriptor, generation or id. Signals arrive here only after
 * block_loop_signals has made the signalfd.
 */
#include "platform/event_loop.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct Watch {
    int fd;
    uint32_t interest;
    FdHandler handler;
    void* data;
    uint64_t generation;  // a descriptor watched again after an unwatch is another watch
};

struct Message {
    uint32_t number;
    uintptr_t wparam;
    intptr_t lparam;
};

struct MessageRange {
    uint32_t first, last;
    MessageHandler handler;
};

struct Timer {
    uint32_t id;
    int64_t interval;
    int64_t deadline;
    TimerHandler handler;
};

// SIGQUIT is the Escape key of a terminal in no-window mode; without a
// handler it takes its default action, as before the loop read it.
constexpr int LOOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGQUIT};
// One past the highest signal number accepted: handlers are indexed by the number itself, and slot
// 0 stays unused.
constexpr int SIGNAL_LIMIT = 65;

struct Loop {
    int wake_fd = -1;
    int signal_fd = -1;
    std::vector<Watch> watches;
    uint64_t generations = 0;
    std::vector<MessageRange> ranges;
    std::vector<Timer> timers;
    std::vector<PrepareHook> prepare_hooks;
    std::vector<PrepareHook> last_prepare_hooks;
    SignalHandler signal_handlers[SIGNAL_LIMIT] = {};
    std::mutex queue_lock;  // guards `queue` only: any thread posts
    std::deque<Message> queue;

    Loop() {
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd < 0) std::abort();
    }
};

Loop& loop() {
    static Loop instance;
    return instance;
}

// The pointer holds only until the next watch_fd or unwatch_fd, either of which may move the
// vector's elements.
Watch* find_watch(int fd) {
    for (Watch& w : loop().watches)
        if (w.fd == fd) return &w;
    return nullptr;
}

short poll_events(uint32_t interest) {
    short events = 0;
    if (interest & LOOP_READ) events |= POLLIN;
    if (interest & LOOP_WRITE) events |= POLLOUT;
    if (interest & LOOP_PEER_END) events |= POLLRDHUP;
    return events;
}

uint32_t ready_bits(short revents) {
    uint32_t ready = 0;
    if (revents & (POLLIN | POLLPRI)) ready |= LOOP_READ;
    if (revents & POLLOUT) ready |= LOOP_WRITE;
    if (revents & POLLRDHUP) ready |= LOOP_PEER_END;
    if (revents & POLLHUP) ready |= LOOP_HANGUP;
    if (revents & (POLLERR | POLLNVAL)) ready |= LOOP_ERROR;
    return ready;
}

// The poll's time-out: the caller's limit, cut to the nearest timer.
int64_t time_left(int64_t limit, int64_t now) {
    int64_t left = limit;
    for (const Timer& t : loop().timers) {
        const int64_t until = t.deadline > now ? t.deadline - now : 0;
        // A negative limit means no limit, so the first timer replaces it. A limit of 200 with a
        // deadline 50 ms ahead gives 50, an overdue timer gives 0, and -1 with no timers stays -1.
        if (left < 0 || until < left) left = until;
    }
    return left;
}

bool take_messages() {
    Loop& l = loop();
    uint64_t count;
    // One read resets the counter to zero and the next fails, which ends the loop. Draining before
    // the swap means that a later post leaves the counter set and wakes the next poll.
    while (read(l.wake_fd, &count, sizeof count) > 0) {
    }
    std::deque<Message> taken;
    {
        std::lock_guard<std::mutex> guard(l.queue_lock);
        // Handlers run without the lock, so they may post; what they post lands in the emptied
        // queue and waits for the next pass.
        taken.swap(l.queue);
    }
    for (const Message& m : taken) {
        for (const MessageRange& r : l.ranges) {
            // The first registered range that holds the number takes the message; one that no
            // range holds is dropped, yet still counts as taken in the answer.
            if (m.number < r.first || m.number > r.last) continue;
            r.handler(m.number, m.wparam, m.lparam);
            break;
        }
    }
    return !taken.empty();
}

bool take_signals() {
    Loop& l = loop();
    bool ran = false;
    signalfd_siginfo info;
    // Equal standard signals merge while pending, so one SIGCHLD record may stand for several
    // children.
    while (read(l.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int n = static_cast<int>(info.ssi_signo);
        if (n > 0 && n < SIGNAL_LIMIT && l.signal_handlers[n]) {
            l.signal_handlers[n](n);
            ran = true;
        } else if (n == SIGQUIT) {
            raise_default_action(SIGQUIT);
        }
    }
    return ran;
}

bool fire_timers() {
    bool ran = false;
    const int64_t now = monotonic_ms();
    // Ids are gathered first because a handler may add or kill timers and so move the vector's
    // elements.
    std::vector<uint32_t> due;
    for (const Timer& t : loop().timers)
        if (t.deadline <= now) due.push_back(t.id);
    for (uint32_t id : due) {
        // A handler that ran before may have killed or restarted this timer.
        for (Timer& t : loop().timers) {
            if (t.id != id || t.deadline > now) continue;
            // Rearmed before the handler runs, so a set_timer or kill_timer inside it has the last
            // word. Missed periods are not made up: interval 50, deadline 1000 and now 1130 fire
            // once, then next at 1180.
            t.deadline = now + (t.interval > 0 ? t.interval : 0);
            t.handler(id);
            ran = true;
            break;
        }
    }
    return ran;
}

}  // namespace

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void watch_fd(int fd, uint32_t interest, FdHandler handler, void* data) {
    Loop& l = loop();
    // Replacing the entry keeps one watch per descriptor, and the new generation voids readiness
    // already polled for the old one.
    if (Watch* w = find_watch(fd)) {
        *w = Watch{fd, interest, handler, data, ++l.generations};
        return;
    }
    l.watches.push_back(Watch{fd, interest, handler, data, ++l.generations});
}

void set_interest(int fd, uint32_t interest) {
    // The generation is kept, so an event already polled in this pass still reaches the handler
    // even if the interest is now 0.
    if (Watch* w = find_watch(fd)) w->interest = interest;
}

void unwatch_fd(int fd) {
    std::vector<Watch>& watches = loop().watches;
    for (size_t i = 0; i < watches.size(); i++) {
        if (watches[i].fd != fd) continue;
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void set_message_handler(uint32_t first, uint32_t last, MessageHandler handler) {
    loop().ranges.push_back(MessageRange{first, last, handler});
}

void post_message(uint32_t number, uintptr_t wparam, intptr_t lparam) {
    Loop& l = loop();
    {
        std::lock_guard<std::mutex> guard(l.queue_lock);
        l.queue.push_back(Message{number, wparam, lparam});
    }
    // Woken after the push, so the pass that sees the wake also finds the message.
    wake_loop();
}

void wake_loop() {
    const uint64_t one = 1;
    // A full counter already wakes the loop, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = write(loop().wake_fd, &one, sizeof one);
}

void set_timer(uint32_t id, int64_t interval_ms, TimerHandler handler) {
    // An interval of zero or less is due at once and again on every pass, which keeps poll from
    // blocking until the timer is killed.
    const int64_t deadline = monotonic_ms() + (interval_ms > 0 ? interval_ms : 0);
    for (Timer& t : loop().timers) {
        if (t.id != id) continue;
        t = Timer{id, interval_ms, deadline, handler};
        return;
    }
    loop().timers.push_back(Timer{id, interval_ms, deadline, handler});
}

void kill_timer(uint32_t id) {
    std::vector<Timer>& timers = loop().timers;
    for (size_t i = 0; i < timers.size(); i++) {
        if (timers[i].id != id) continue;
        timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void add_prepare_hook(PrepareHook hook, bool last) {
    (last ? loop().last_prepare_hooks : loop().prepare_hooks).push_back(hook);
}

void block_loop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int n : LOOP_SIGNALS) sigaddset(&set, n);
    // A signalfd receives only signals that are blocked from normal delivery; threads created
    // later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Loop& l = loop();
    if (l.signal_fd < 0) l.signal_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void raise_default_action(int signal_number) {
    // Reset before unblocking, so that a copy already pending meets the default action and not the
    // old handler. The raise comes last, since a blocked signal would merely stay pending.
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal_number);
}

void set_signal_handler(int signal_number, SignalHandler handler) {
    if (signal_number > 0 && signal_number < SIGNAL_LIMIT) loop().signal_handlers[signal_number] = handler;
}

bool run_loop(int64_t ms) {
    Loop& l = loop();
    bool queued = false;
    for (PrepareHook hook : l.prepare_hooks)
        if (hook()) queued = true;
    for (PrepareHook hook : l.last_prepare_hooks)
        if (hook()) queued = true;
    {
        std::lock_guard<std::mutex> guard(l.queue_lock);
        // Catches a message pushed by a thread that has not yet written the wake descriptor.
        if (!l.queue.empty()) queued = true;
    }

    // The poll set is built afresh: handlers may watch and unwatch.
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    fds.push_back(pollfd{l.wake_fd, POLLIN, 0});
    if (l.signal_fd >= 0) fds.push_back(pollfd{l.signal_fd, POLLIN, 0});
    // Watched descriptors start here, at 1 or 2, so fds[i] pairs with generations[i - fixed].
    const size_t fixed = fds.size();
    for (const Watch& w : l.watches) {
        if (!w.interest) continue;
        fds.push_back(pollfd{w.fd, poll_events(w.interest), 0});
        generations.push_back(w.generation);
    }

    const int64_t start = monotonic_ms();
    const int64_t limit = queued ? 0 : ms;
    int n;
    for (;;) {
        const int64_t now = monotonic_ms();
        const int64_t spent = now - start;
        // Recomputed after each interrupted poll: with a limit of 100 and 30 ms spent, 70 remain,
        // so signals cannot stretch the wait.
        const int64_t left = time_left(limit < 0 ? -1 : (limit > spent ? limit - spent : 0), now);
        const int timeout = left < 0 ? -1 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
        n = poll(fds.data(), fds.size(), timeout);
        if (n >= 0 || errno != EINTR) break;
    }

    bool ran = false;
    if (n > 0) {
        if (fds[0].revents) ran |= take_messages();
        if (fixed > 1 && fds[1].revents) ran |= take_signals();
        for (size_t i = fixed; i < fds.size(); i++) {
            if (!fds[i].revents) continue;
            Watch* w = find_watch(fds[i].fd);
            // An earlier handler may have unwatched this descriptor, or closed it and watched a
            // new one under the same number; the generation tells them apart.
            if (!w || w->generation != generations[i - fixed]) continue;
            w->handler(w->fd, ready_bits(fds[i].revents), w->data);
            ran = true;
        }
    } else if (queued) {
        // Poll found nothing ready, but a queued message may have come before its wake, so the
        // queue is tried anyway.
        ran |= take_messages();
    }
    // Runs even when poll merely timed out, as that is how a due timer ends the wait.
    ran |= fire_timers();
    return ran;
}
