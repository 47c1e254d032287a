#include "platform/message_box.h"

#include <cstdio>

void fatal_message_box(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}
