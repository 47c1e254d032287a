#include "platform/message_box.h"

#include <signal.h>

#include <cstdio>

#include "platform/tty.h"

namespace {

void (*shown_box)(const char* text);

// A fault handler runs on the alternate signal stack, too small for a window.
bool on_signal_stack() {
    stack_t stack{};
    return sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_ONSTACK);
}

}  // namespace

void set_fatal_box(void (*box)(const char* text)) { shown_box = box; }

void fatal_message_box(const char* text) {
    // What was printed comes first, and the terminal is the user's again.
    stdout_flush();
    tty_restore();
    std::fputs(text, stderr);
    std::fflush(stderr);
    static bool showing = false;
    if (shown_box && !showing && !on_signal_stack()) {
        showing = true;
        shown_box(text);
    }
}
