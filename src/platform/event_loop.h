// The one place where the interpreter thread blocks: poll(2) over the watched
// descriptors, an eventfd that other threads write to wake it, and a signalfd
// that turns the process's signals into events. Posted messages keep their
// numbers; timers are deadlines on the monotonic clock folded into poll's
// time-out. Every handler runs on the interpreter thread, inside run_loop.
#pragma once
#include <cstdint>

// Interest and readiness bits of a watched descriptor.
constexpr uint32_t LOOP_READ = 0x1;     // data (or a connection) to take
constexpr uint32_t LOOP_WRITE = 0x2;    // room to write, or a connect finished
constexpr uint32_t LOOP_PEER_END = 0x4; // the peer shut its writing side
constexpr uint32_t LOOP_HANGUP = 0x8;   // reported whatever the interest
constexpr uint32_t LOOP_ERROR = 0x10;   // reported whatever the interest

// Milliseconds of CLOCK_MONOTONIC.
int64_t monotonic_ms();

using FdHandler = void (*)(int fd, uint32_t ready, void* data);
// A descriptor with interest 0 stays registered but is not polled, so a hang-up
// it reports cannot spin the loop while nobody waits on it.
void watch_fd(int fd, uint32_t interest, FdHandler handler, void* data);
void set_interest(int fd, uint32_t interest);
void unwatch_fd(int fd);

// Messages from any thread: a mutex-guarded queue, taken by the loop in order.
using MessageHandler = void (*)(uint32_t number, uintptr_t wparam, intptr_t lparam);
void set_message_handler(uint32_t first, uint32_t last, MessageHandler handler);
void post_message(uint32_t number, uintptr_t wparam, intptr_t lparam);
// Makes a blocking poll return at once; safe from any thread.
void wake_loop();

// A timer fires every `interval_ms` from now until killed; setting an id again
// restarts it.
using TimerHandler = void (*)(uint32_t id);
void set_timer(uint32_t id, int64_t interval_ms, TimerHandler handler);
void kill_timer(uint32_t id);

// Run before each poll; a hook that answers true has events of its own queued,
// so the poll does not block. A `last` hook runs after every other: a
// connection whose library reads events ahead (Xlib, while another hook waits
// for a reply) looks at its queue once the others are done with it.
using PrepareHook = bool (*)();
void add_prepare_hook(PrepareHook hook, bool last = false);

// The signals the loop reads: SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGQUIT. They
// are blocked before any thread starts, so none of them interrupts a thread
// and all of them wait for the loop. A child inherits the mask: whoever starts
// one unblocks them in it.
void block_loop_signals();
using SignalHandler = void (*)(int signal_number);
void set_signal_handler(int signal_number, SignalHandler handler);
// The signal's default action now: its handler reset and the signal
// unblocked on this thread; safe in a signal handler.
void raise_default_action(int signal_number);

// One pass: waits at most `ms` (negative: until something comes) for an
// event, then runs the handlers of everything that came. Answers whether any
// handler ran.
bool run_loop(int64_t ms);
// One pass that never blocks.
inline bool pump_loop() { return run_loop(0); }
