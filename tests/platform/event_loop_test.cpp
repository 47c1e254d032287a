/*
 * Drives the event loop pass by pass with messages, timers, descriptors, prepare hooks and
 * signals, and checks which handlers ran and how long a pass blocked. The handlers are plain
 * functions that record into three globals, so a test resets the ones it reads. Registrations
 * belong to the process, and timers, watches and the signal handler are taken back by the tests
 * that made them.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Each test waits with a bound far above what it expects, so a slow machine
// does not fail it; the bound only catches a loop that never wakes.
constexpr int64_t NEVER_MS = 5000;

int handled;
uint32_t last_ready;
uint32_t last_message;

void count_fd(int, uint32_t ready, void*) {
    handled++;
    last_ready = ready;
}
void count_timer(uint32_t) { handled++; }
void take_message(uint32_t number, uintptr_t, intptr_t) { last_message = number; }
void count_signal(int) { handled++; }

struct SocketPair {
    int fds[2];
    // A check in a constructor cannot end the test, so a failure here is reported and the test
    // goes on.
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        // The watch goes before the descriptor closes, so the loop does not keep a number that may
        // be reused.
        unwatch_fd(fds[0]);
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
};

TEST(EventLoop, AMessagePostedFromAnotherThreadWakesABlockedPass) {
    // The handler covers a range of numbers, and 4042 lies inside it.
    set_message_handler(4000, 4099, take_message);
    last_message = 0;
    const int64_t start = monotonic_ms();
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        post_message(4042, 1, 2);
    });
    // run_loop(-1) has no limit of its own; this timer ends the pass if the message is lost, and
    // the loop condition then stops the test.
    set_timer(90, NEVER_MS, count_timer);
    while (last_message == 0 && monotonic_ms() - start < NEVER_MS) run_loop(-1);
    kill_timer(90);
    poster.join();
    EXPECT_EQ(last_message, 4042u);
    EXPECT_LT(monotonic_ms() - start, 1000) << "the message did not wake the poll";
}

TEST(EventLoop, TimersRepeatAndAKilledOneStops) {
    handled = 0;
    const int64_t start = monotonic_ms();
    set_timer(91, 20, count_timer);
    while (handled < 3 && monotonic_ms() - start < NEVER_MS) run_loop(-1);
    EXPECT_EQ(handled, 3);
    EXPECT_GE(monotonic_ms() - start, 60) << "three periods of 20 ms";
    kill_timer(91);
    handled = 0;
    // Three periods of the killed timer fit into this pass.
    run_loop(60);
    EXPECT_EQ(handled, 0) << "a killed timer fired";
}

TEST(EventLoop, APassWithNothingToDoEndsAtItsLimit) {
    const int64_t start = monotonic_ms();
    EXPECT_FALSE(run_loop(100));
    EXPECT_GE(monotonic_ms() - start, 100);
}

TEST(EventLoop, ReadinessReachesTheHandlerOnlyWhileThereIsInterest) {
    SocketPair pair;
    handled = 0;
    watch_fd(pair.fds[0], 0, count_fd, nullptr);
    ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
    // Closing after the write leaves the other end both readable and hung up, two reasons to wake
    // that must go unnoticed while the interest is 0.
    close(pair.fds[1]);
    pair.fds[1] = -1;
    EXPECT_FALSE(run_loop(30)) << "a descriptor without interest was polled";
    EXPECT_EQ(handled, 0);
    set_interest(pair.fds[0], LOOP_READ);
    EXPECT_TRUE(run_loop(NEVER_MS));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(last_ready & LOOP_READ);
    EXPECT_TRUE(last_ready & LOOP_HANGUP) << "the closed peer shows whatever the interest";
}

TEST(EventLoop, QueuedEventsOfAPrepareHookKeepThePollFromBlocking) {
    // The hook stays registered after the test, so the flag must outlive it and return to false;
    // left true, it would keep later passes from blocking.
    static bool queued = false;
    add_prepare_hook([] { return queued; });
    queued = true;
    const int64_t start = monotonic_ms();
    run_loop(-1);
    queued = false;
    EXPECT_LT(monotonic_ms() - start, 1000);
}

TEST(EventLoop, ASignalBecomesAnEvent) {
    // Saves the mask before the loop blocks its signals, so that it can be put back.
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    block_loop_signals();
    set_signal_handler(SIGWINCH, count_signal);
    handled = 0;
    // The signal is blocked, so it stays pending until the loop picks it up.
    raise(SIGWINCH);
    EXPECT_TRUE(run_loop(NEVER_MS));
    EXPECT_EQ(handled, 1);
    set_signal_handler(SIGWINCH, nullptr);
    // Children that tests start later must not inherit blocked signals.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
