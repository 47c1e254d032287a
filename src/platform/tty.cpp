#include "platform/tty.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

static_assert(sizeof(termios) <= sizeof(RawInput::saved));

bool stdio_are_terminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool stdin_has_buffered_input() { return stdin->_IO_read_ptr < stdin->_IO_read_end; }

RawInput::RawInput() : active(false), saved{} {
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
    std::memcpy(saved, &mode, sizeof mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

RawInput::~RawInput() {
    if (!active) return;
    termios mode{};
    std::memcpy(&mode, saved, sizeof mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

int read_input_byte() {
    unsigned char c;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

void write_stdout(const char* bytes, unsigned long n) {
    std::fflush(stdout);
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<unsigned long>(w);
    }
}
