/*
 * Buffers standard output, reads standard input and switches the terminal between the user's modes
 * and the program's. save_user_modes records the user's modes before the first change and installs
 * the exit and signal hooks. tty_enter_raw and tty_escape_key each build console_modes from that
 * record and set raw_active, which tells the signal handlers, tty_suspend and tty_resume what to
 * put back. Output collects in one buffer through stdout_put, and stdout_flush hands it to
 * write_all.
 */
#include "platform/tty.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/event_loop.h"

namespace {

constexpr size_t OUTPUT_ROOM = 64 * 1024;
constexpr int64_t POSITION_WAIT_MS = 200;
constexpr cc_t ESCAPE_KEY = 0x1B;

char output[OUTPUT_ROOM];
size_t output_used;
bool output_failed;

termios user_modes;
// The program's own modes: the console's raw ones, or the user's with
// Escape as the quit character in no-window mode.
termios console_modes;
volatile sig_atomic_t modes_saved;
// Set in both of the program's modes, so it means that console_modes is filled and in use, not
// only that input is raw.
volatile sig_atomic_t raw_active;
volatile sig_atomic_t escape_key_mode;

void write_all(const char* bytes, size_t n) {
    while (n > 0 && !output_failed) {
        const ssize_t w = write(STDOUT_FILENO, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd fd{STDOUT_FILENO, POLLOUT, 0};
            poll(&fd, 1, -1);
            continue;
        }
        // A closed pipe or a full disk: what cannot be written is dropped.
        if (w <= 0) {
            output_failed = true;
            return;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}

void apply(const termios& modes) {
    // TCSADRAIN lets output already written leave under the old modes; a signal during that wait
    // only starts the call again.
    while (tcsetattr(STDIN_FILENO, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

void on_stop(int);

void install_stop_handler() {
    struct sigaction action{};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

// Stopped with the user's modes, continued with the console's.
void on_stop(int) {
    const int saved_errno = errno;
    tty_restore();
    raise_default_action(SIGTSTP);
    install_stop_handler();
    if (raw_active) apply(console_modes);
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    // SIGCONT also follows a SIGSTOP, which cannot be caught, so on_stop alone would not bring the
    // modes back.
    if (raw_active) apply(console_modes);
    errno = saved_errno;
}

// The user's modes, kept once to come back at exit and on a stop signal.
bool save_user_modes() {
    if (modes_saved) return true;
    if (tcgetattr(STDIN_FILENO, &user_modes) != 0) return false;
    // Set only once user_modes is filled, because tty_restore relies on it, even from a signal
    // handler.
    modes_saved = 1;
    std::atexit(tty_restore);
    install_stop_handler();
    struct sigaction action{};
    action.sa_handler = on_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
    return true;
}

bool names_utf8(const char* value) {
    std::string lower;
    for (const char* p = value; *p; p++) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

bool stdio_are_terminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset; the first non-empty one decides, so LC_ALL=C gives
        // false even when LANG names UTF-8.
        if (value && *value) return names_utf8(value);
    }
    return false;
}

void stdout_put(const char* bytes, size_t n) {
    // With 65000 bytes waiting, 1000 more would pass 65536, so the buffer goes out first; a block
    // of 65536 or more then skips the buffer, still in order.
    if (output_used + n > OUTPUT_ROOM) stdout_flush();
    if (n >= OUTPUT_ROOM) {
        write_all(bytes, n);
        return;
    }
    std::memcpy(output + output_used, bytes, n);
    output_used += n;
}

void stdout_flush() {
    if (output_used == 0) return;
    write_all(output, output_used);
    output_used = 0;
}

bool stdout_failed() { return output_failed; }

long stdin_read(uint8_t* out, size_t n) {
    for (;;) {
        const ssize_t r = read(STDIN_FILENO, out, n);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        // Errors other than EAGAIN, such as EIO after a hang-up, read as the end of input.
        return errno == EAGAIN ? -1 : 0;
    }
}

size_t stdin_pending() {
    int count = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

bool tty_enter_raw() {
    if (raw_active) return true;
    if (!save_user_modes()) return false;
    console_modes = user_modes;
    console_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    console_modes.c_lflag |= ISIG;
    console_modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    console_modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    console_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    console_modes.c_cc[VMIN] = 1;
    console_modes.c_cc[VTIME] = 0;
    // Set after console_modes is complete and before it is applied, so a signal handler running in
    // between has whole modes to put back.
    raw_active = 1;
    apply(console_modes);
    return true;
}

bool tty_escape_key() {
    if (raw_active) return true;
    if (!isatty(STDIN_FILENO) || !save_user_modes()) return false;
    console_modes = user_modes;
    console_modes.c_lflag |= ISIG;
    console_modes.c_cc[VQUIT] = ESCAPE_KEY;
    raw_active = 1;
    escape_key_mode = 1;
    apply(console_modes);
    return true;
}

void tty_reading(bool on) {
    if (escape_key_mode) apply(on ? user_modes : console_modes);
}

bool tty_reading_keys(bool on, uint8_t* erase) {
    static int depth;
    if (!isatty(STDIN_FILENO) || !save_user_modes()) return false;
    if (erase) *erase = user_modes.c_cc[VERASE];
    // Only the outermost pair changes the terminal: on, on, off, off applies modes at the first
    // and the last call, and an off too many does nothing.
    if (on && depth++ == 0) {
        termios keys = user_modes;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        keys.c_lflag |= ISIG;
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        apply(keys);
    } else if (!on && depth > 0 && --depth == 0) {
        apply(raw_active ? console_modes : user_modes);
    }
    return true;
}

void tty_restore() {
    if (!modes_saved) return;
    apply(user_modes);
}

void tty_suspend() {
    if (raw_active) apply(user_modes);
}

void tty_resume() {
    if (raw_active) apply(console_modes);
}

bool tty_size(int32_t* columns, int32_t* rows) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_col == 0 || size.ws_row == 0) return false;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

// The reply comes through standard input, so the terminal must not be in canonical mode, where it
// would wait for a line end. Buffered output is flushed first because it may still move the
// cursor.
bool tty_cursor_position(int32_t* column, int32_t* row, std::string& typed) {
    stdout_flush();
    write_all("\x1b[6n", 4);
    const int64_t end = monotonic_ms() + POSITION_WAIT_MS;
    std::string seen;
    for (;;) {
        const int64_t left = end - monotonic_ms();
        if (left <= 0) break;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t bytes[256];
        const long n = stdin_read(bytes, sizeof bytes);
        if (n <= 0) break;
        seen.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        const size_t start = seen.find("\x1b[");
        if (start == std::string::npos) continue;
        const size_t final = seen.find('R', start);
        if (final == std::string::npos) continue;
        int r = 0, c = 0;
        if (std::sscanf(seen.c_str() + start, "\x1b[%d;%dR", &r, &c) == 2 && r > 0 && c > 0) {
            // For "ab", ESC [ 12;40R and "c" the row is 11, the column 39, and typed gains "abc".
            typed += seen.substr(0, start) + seen.substr(final + 1);
            *row = r - 1;
            *column = c - 1;
            return true;
        }
        break;
    }
    // On a time-out or an unreadable reply, what was read goes to the caller as typed input, so no
    // key is lost.
    typed += seen;
    return false;
}
