#include "platform/message_box.h"

#include <cstdio>

#include "platform/tty.h"

void fatal_message_box(const char* text) {
    // What was printed comes first, and the terminal is the user's again.
    stdout_flush();
    tty_restore();
    std::fputs(text, stderr);
    std::fflush(stderr);
}
