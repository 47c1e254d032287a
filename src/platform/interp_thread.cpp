#include "platform/interp_thread.h"

// Clang tells of the address sanitizer through __has_feature, GCC through a macro.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/stack.h"

namespace {

struct Start {
    int (*fn)(void*);
    void* arg;
    int result;
};

#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps its own signal stack and reports faults itself
uintptr_t guard_low;   // lowest address of the interpreter stack
uintptr_t guard_high;  // its base

void on_segv(int sig, siginfo_t* info, void*) {
    const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    // A fault just below the stack is the guard page: the stack overflowed.
    if (addr >= guard_low - 65536 && addr < guard_high) fatal_error(FATAL_STACK);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_guard(uintptr_t base) {
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    guard_high = base;
    guard_low = base - INTERPRETER_STACK_BYTES;
}
#endif

void* thread_main(void* p) {
    auto* start = static_cast<Start*>(p);
    char here = 0;  // its address is the stack base
#ifndef __SANITIZE_ADDRESS__
    install_guard(reinterpret_cast<uintptr_t>(&here));
#endif
    set_stack_base(&here);
    start->result = start->fn(start->arg);
    return nullptr;
}

}  // namespace

int run_on_interpreter_thread(int (*fn)(void*), void* arg) {
#ifndef __SANITIZE_ADDRESS__
    struct sigaction sa{};
    sa.sa_sigaction = on_segv;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
#endif

    Start start{fn, arg, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, INTERPRETER_STACK_BYTES);
    pthread_t thread;
    if (pthread_create(&thread, &attr, thread_main, &start) != 0) std::abort();
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return start.result;
}
