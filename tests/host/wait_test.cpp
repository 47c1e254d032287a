/*
 * Runs wait_ports on small lists of requests and checks how many fired, which flags they carry and
 * how long the wait took. Requests for sockets, sound and the escape key share their list with a
 * long timer, so that a lost wake ends in a failed check instead of a hang. The socket slots, loop
 * timers, ready tests and console status belong to the whole process, so tests undo what they
 * register there. The last test runs kept requests with callbacks, outside any wait.
 */
#include "host/wait.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "host/console_status.h"
#include "platform/event_loop.h"

namespace {

// The bound on waits that should end early; the checks on elapsed time stay well below it.
constexpr int64_t NEVER_MS = 5000;

// Owns its requests: those appended are freed with the list when the object goes out of scope, so
// the returned pointers must not outlive it.
struct Lists {
    WaitList list{};
    ~Lists() { free_wait_list(list); }
    WaitRequest* add(uint32_t kind, int64_t param = 0) {
        WaitRequest* r = new_wait_request();
        r->kind = kind;
        r->param = param;
        append_wait_request(list, r);
        return r;
    }
    // Goes through set_timer_request and not through add, because that call adjusts the time: -40
    // is stored as 0.
    WaitRequest* timer(int64_t ms) {
        WaitRequest* r = new_wait_request();
        set_timer_request(r, ms);
        append_wait_request(list, r);
        return r;
    }
};

// Takes the descriptor out of the slot table before closing it. The system may give the same
// number to the next file opened, and a slot left behind would then stand for that one. A value of
// -1 marks a socket that the test has closed already.
struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        remove_socket_slot(fd);
        if (fd >= 0) close(fd);
    }
};

TEST(Wait, ATimerEndsTheWaitWithNothingFired) {
    Lists l;
    l.timer(150);
    const int64_t start = monotonic_ms();
    // The result counts fired requests and a timer that runs out is not among them, so 0 means the
    // time was up.
    EXPECT_EQ(wait_ports(l.list), 0);
    const int64_t took = monotonic_ms() - start;
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 1000);
}

TEST(Wait, ANegativeTimeOutIsZero) {
    Lists l;
    l.timer(-40);
    EXPECT_EQ(l.list.head->param, 0);
    const int64_t start = monotonic_ms();
    EXPECT_EQ(wait_ports(l.list), 0);
    EXPECT_LT(monotonic_ms() - start, 1000);
}

TEST(Wait, DataFromThePeerFiresTheSocketRequest) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket mine(fds[0]), peer(fds[1]);
    ASSERT_TRUE(add_socket_slot(mine.fd));
    Lists l;
    // The blank request is appended first and filled in afterwards. It therefore stays the head of
    // the list, where the flag is checked below.
    make_socket_wait_record(l.add(WAIT_NONE), nullptr, mine.fd, SOCKET_WANT_READ);
    l.timer(NEVER_MS);
    // The thread starts before the clock is read, so part of its 200 ms may have passed by then;
    // that is why the lower bound is 190.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(write(peer.fd, "x", 1), 1);
    });
    const int64_t start = monotonic_ms();
    const int fired = wait_ports(l.list);
    const int64_t took = monotonic_ms() - start;
    // Joined before any check and before the sockets close, since the thread writes to peer.
    writer.join();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(l.list.head->flags & WAIT_FIRED);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 2000);
    EXPECT_FALSE(socket_signalled(find_socket_slot(mine.fd))) << "firing takes the signal";
}

// A connect's outcome is the slot's last error: 0 when the peer listens, the
// refusal when nothing does.
int connect_to(uint16_t port) {
    // Without blocking, connect returns at once with EINPROGRESS and its outcome arrives during
    // the wait.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(r == 0 || errno == EINPROGRESS) << strerror(errno);
    return fd;
}

// A finished connect fires the request whether it succeeded or not, so the wait gives 1 both times
// and the error tells them apart. It is read while s still holds its slot; the list is destroyed
// before the socket because it was declared later.
int32_t connect_error(uint16_t port) {
    Socket s(connect_to(port));
    EXPECT_TRUE(add_socket_slot(s.fd));
    Lists l;
    make_socket_wait_record(l.add(WAIT_NONE), nullptr, s.fd, SOCKET_WANT_CONNECT);
    l.timer(NEVER_MS);
    EXPECT_EQ(wait_ports(l.list), 1);
    return socket_error(s.fd);
}

TEST(Wait, AConnectEndsWithTheSocketsOwnError) {
    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one, and getsockname reads it back. Nobody
    // calls accept: the kernel completes connections to a listening socket by itself.
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.fd, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t open_port = ntohs(address.sin_port);
    EXPECT_EQ(connect_error(open_port), 0);

    // A port just freed has nobody listening.
    Socket probe(socket(AF_INET, SOCK_STREAM, 0));
    // getsockname left the listener's port in the address; 0 asks for a new one again.
    address.sin_port = 0;
    ASSERT_EQ(bind(probe.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t closed_port = ntohs(address.sin_port);
    close(probe.fd);
    // Keeps the destructor from closing the number a second time, when connect_error may have had
    // it in use.
    probe.fd = -1;
    EXPECT_EQ(connect_error(closed_port), ECONNREFUSED);
}

// The table grows past the reference platform's 512 up to what the process
// may hold open; a limit lowered below the sockets held stops it there.
TEST(Wait, SlotsStopAtTheDescriptorLimitAndTheFirstIsSlotZero) {
    // More descriptors are held than the lowered limit allows, so one is left over to be refused.
    // The extra 64 make room for those the process already has open.
    constexpr uint32_t HELD = 700, LIMIT = 600;
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (saved.rlim_cur < HELD + 64) {
        rlimit more = saved;
        more.rlim_cur = HELD + 64;
        if (setrlimit(RLIMIT_NOFILE, &more) != 0) GTEST_SKIP() << "cannot hold " << HELD << " descriptors";
    }
    std::vector<int> fds;
    // Makes 701 descriptors, so fds[HELD] exists. Lowering the limit later does not close those
    // already open.
    for (uint32_t i = 0; i <= HELD; i++) fds.push_back(dup(2));
    ASSERT_GE(fds.back(), 0);
    EXPECT_EQ(find_socket_slot(fds[0]), -1) << "a socket not in the table";
    // The event loop makes its descriptors on first use, before the limit falls.
    ASSERT_TRUE(add_socket_slot(fds[0]));
    remove_socket_slot(fds[0]);
    rlimit lowered = saved;
    lowered.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (uint32_t i = 0; i < LIMIT; i++) ASSERT_TRUE(add_socket_slot(fds[i])) << i;
    EXPECT_EQ(find_socket_slot(fds[0]), 0);
    EXPECT_EQ(find_socket_slot(fds[LIMIT - 1]), static_cast<int>(LIMIT - 1));
    EXPECT_FALSE(add_socket_slot(fds[LIMIT])) << "one past the limit";
    remove_socket_slot(fds[5]);
    EXPECT_EQ(find_socket_slot(fds[5]), -1) << "a removed socket";
    EXPECT_TRUE(add_socket_slot(fds[LIMIT])) << "a freed slot is reused";
    // fds[LIMIT] takes the gap at 5 instead of extending the table; the other slots keep their
    // numbers.
    EXPECT_EQ(find_socket_slot(fds[LIMIT]), 5);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(add_socket_slot(fds[HELD])) << "a raised limit makes room";
    // Also runs over descriptors that never got a slot, so removing one that is not in the table
    // must do no harm.
    for (int fd : fds) {
        remove_socket_slot(fd);
        close(fd);
    }
    EXPECT_EQ(socket_slot_count(), 0u) << "trailing free slots are trimmed";
}

// A wait run from inside another (by a handler of the outer one) gives the
// outer list back, so a wake meant for the outer wait still reaches it.
bool outer_ready;
bool ready_when_flagged(const WaitRequest&) { return outer_ready; }

// Timers repeat, so this one is killed before the inner wait runs the loop again. The wake comes
// after the inner wait has ended: if the inner list were still the current one, the wake would
// miss the sound request and the outer wait would last its full 5 seconds.
void nested_wait(uint32_t) {
    kill_timer(77);
    Lists inner;
    inner.timer(10);
    wait_ports(inner.list);
    outer_ready = true;
    wake_if_waiting(WAIT_SOUND);
}

TEST(Wait, ANestedWaitPutsTheOuterListBack) {
    register_wait_ready_test(WAIT_SOUND, ready_when_flagged);
    outer_ready = false;
    Lists l;
    l.add(WAIT_SOUND);
    l.timer(NEVER_MS);
    set_timer(77, 30, nested_wait);
    const int64_t start = monotonic_ms();
    EXPECT_EQ(wait_ports(l.list), 1);
    EXPECT_LT(monotonic_ms() - start, 2000) << "the wake did not reach the outer wait";
    // Takes the test function away, since outer_ready stays true and would answer for later sound
    // requests.
    register_wait_ready_test(WAIT_SOUND, nullptr);
}

TEST(Wait, EscapeFiresTheEscapeRequest) {
    Lists l;
    WaitRequest* escape = l.add(WAIT_ESCAPE);
    l.timer(NEVER_MS);
    // The handler runs from within the wait, as a key press would arrive there, and kills its
    // timer first so that it escapes once.
    set_timer(78, 30, [](uint32_t) {
        kill_timer(78);
        console_escape();
    });
    EXPECT_EQ(wait_ports(l.list), 1);
    EXPECT_TRUE(escape->flags & WAIT_FIRED);
    EXPECT_EQ(console_status(), CONSOLE_ESCAPE);
    // The status outlasts the wait and would be seen by the next test.
    reset_console_status();
}

TEST(Wait, ACallbackRunsInsteadOfFiring) {
    // Static, so that the lambda can use it without a capture. It is set to 0 separately because a
    // repeated run of the test finds the old count.
    static int calls;
    calls = 0;
    WaitRequest* poll = new_wait_request();
    set_poll_request(poll);
    poll->flags = WAIT_HAS_CALLBACK;
    poll->callback_mode = 1;
    poll->callback = [](WaitRequest*) { calls++; };
    // Puts the request among the kept ones, which run_wait_callbacks goes through without any
    // wait.
    keep_wait_request(poll);
    run_wait_callbacks();
    run_wait_callbacks();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(poll->flags & WAIT_FIRED);
    // The drop takes effect after a callback: the third pass still calls it and then lets it go,
    // and the fourth finds nothing, so the count ends at 3.
    poll->flags |= WAIT_DROP_AFTER_CALLBACK;
    run_wait_callbacks();
    run_wait_callbacks();
    EXPECT_EQ(calls, 3) << "a request dropped after its callback ran again";
}

}  // namespace
