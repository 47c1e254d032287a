// The console on the terminal that standard input and output are: raw
// keys from fd 0 through the key normaliser, output through the terminal's
// cursor model.
#include <signal.h>

#include "host/console/backend.h"
#include "host/console/cells.h"
#include "host/console/console.h"
#include "host/console_status.h"
#include "platform/event_loop.h"
#include "platform/tty.h"
#include "platform/tty_keys.h"
#include "platform/tty_screen.h"

namespace {

constexpr uint32_t ESCAPE_TIMER = 40;
// An ESC that nothing follows this soon is the Escape key.
constexpr int64_t LONE_ESCAPE_MS = 30;
constexpr int32_t DEFAULT_COLUMNS = 80;
constexpr int32_t DEFAULT_ROWS = 24;

TtyKeys keys;

void on_escape_time(uint32_t) {
    kill_timer(ESCAPE_TIMER);
    if (tty_keys_timeout(keys)) console_escape();
}

void take_typed(const uint8_t* bytes, size_t n) {
    std::string typed;
    tty_keys_feed(keys, bytes, n, typed, console_escape);
    push_console_keys(typed.data(), typed.size());
    if (tty_keys_waiting(keys)) {
        set_timer(ESCAPE_TIMER, LONE_ESCAPE_MS, on_escape_time);
    } else {
        kill_timer(ESCAPE_TIMER);
    }
}

void on_input(int fd, uint32_t ready, void*) {
    uint8_t bytes[1024];
    const long n = (ready & (LOOP_READ | LOOP_HANGUP | LOOP_ERROR)) ? stdin_read(bytes, sizeof bytes) : -1;
    if (n == 0) {
        unwatch_fd(fd);
        close_console_session();
        return;
    }
    if (n > 0) take_typed(bytes, static_cast<size_t>(n));
}

void on_resize(int) {
    int32_t columns, rows;
    if (tty_size(&columns, &rows)) tty_screen_resize(columns, rows);
}

// The cursor model starts where the terminal's cursor stands, and the
// keys come in.
void take_terminal() {
    int32_t columns = DEFAULT_COLUMNS, rows = DEFAULT_ROWS;
    tty_size(&columns, &rows);
    int32_t column = 0, row = rows - 1;
    std::string typed;
    tty_cursor_position(&column, &row, typed);
    tty_screen_start(columns, rows, column, row);
    watch_fd(0, LOOP_READ, on_input, nullptr);
    take_typed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
}

void show() {
    tty_enter_raw();
    set_signal_handler(SIGWINCH, on_resize);
    take_terminal();
}

// A child reads the terminal itself meanwhile, in the user's modes; after
// it the cursor stands wherever the child left it.
void lend(bool lent) {
    if (lent) {
        stdout_flush();
        unwatch_fd(0);
        kill_timer(ESCAPE_TIMER);
        keys = TtyKeys{};
        tty_suspend();
    } else {
        tty_resume();
        take_terminal();
    }
}

void pump() {
    stdout_flush();
    pump_loop();
}

void flush() { stdout_flush(); }

// A character as the terminal shows it: under UTF-8 its own bytes, a
// control as its control picture; else its Latin-1 byte. Nothing that would
// act on the terminal (C0 or C1 controls) goes out as it is: "?" instead.
void put(uint32_t code, int32_t cells) {
    std::string bytes;
    const bool control = code < 32 || code == 127;
    if (console_utf8() && (control || code >= 0xA0)) {
        append_utf8(bytes, code < 32 ? 0x2400 + code : code == 127 ? 0x2421 : code);
    } else {
        bytes += control || (code >= 0x80 && code < 0xA0) || code > 0xFF ? '?' : static_cast<char>(code);
    }
    tty_put(bytes.data(), bytes.size(), cells);
}
void page() {}

CursorReport report() {
    CursorReport r;
    tty_report(&r.column, &r.row, &r.width, &r.rows);
    return r;
}

const ScreenOps tty_ops = {
    put,           tty_new_line,       tty_carriage_return, tty_cursor_up, tty_cursor_down, tty_cursor_left,
    tty_cursor_right, tty_set_position, tty_erase_line_end, tty_erase_visible, tty_insert_blanks,
    tty_delete_chars, page, page, report,
};

}  // namespace

const ConsoleBackend tty_backend = {
    "tty", &tty_ops, show, pump, flush, nullptr, nullptr, nullptr, nullptr, nullptr, lend, true, true,
};
