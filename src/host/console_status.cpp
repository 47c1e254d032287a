#include "host/console_status.h"

#include <signal.h>

#include <atomic>

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/devices/system.h"
#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/tty.h"
#include "platform/x11/console_dialog.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/print.h"
#include "runtime/symbols.h"

namespace {

constexpr int64_t PUMP_EVERY_MS = 10;
constexpr int32_t SIGNAL_EXIT_BASE = 128;

std::atomic<int32_t> status{CONSOLE_NORMAL};
int64_t last_pump;

// `system/console/<name>`, or null before the system object exists.
const Value* console_field(const char* name) {
    if (boot.boot_phase < 1) return nullptr;
    const Value* console = system_field(SYS_CONSOLE);
    return console ? object_field(*console, name) : nullptr;
}

bool break_enabled() {
    const Value* field = console_field("break");
    return !field || (field->type == T_LOGIC && as_logic(*field));
}

// `break: 'signal` hands Escape to the system port instead.
bool break_signals() {
    const Value* field = console_field("break");
    return field && field->type == T_WORD && symbol_is(word_symbol(*field), "signal");
}

// Without a console nobody is left to go on with a run that Ctrl+C stopped.
void on_interrupt(int signal_number) {
    console_escape();
    if (status.load() != CONSOLE_ESCAPE || console_attached()) return;
    if (boot.exit_code == 0) boot.exit_code = SIGNAL_EXIT_BASE + signal_number;
    boot.repl_run = false;
}

void on_end_of_session(int signal_number) {
    if (status.load() != CONSOLE_CLOSED) boot.exit_code = SIGNAL_EXIT_BASE + signal_number;
    close_console_session();
}

// Without a console the terminal's Escape key stops the run as Ctrl+C does.
void on_escape_key(int) { on_interrupt(SIGINT); }

bool halted_for_close;

void evaluator_poll() {
    if (poll_console_status() == CONSOLE_NORMAL || !console_halts()) return;
    print_escape_message();
    halt_evaluation();
}

}  // namespace

int32_t console_status() { return status.load(std::memory_order_relaxed); }

void close_console_session() {
    status.store(CONSOLE_CLOSED);
    boot.repl_run = false;
    // A question left showing would keep the program from ending.
    end_console_dialogs();
    wake_if_waiting(WAIT_CONSOLE);
    wake_if_waiting(WAIT_ESCAPE);
}

bool console_halts() {
    const int32_t now = console_status();
    if (now == CONSOLE_ESCAPE) return true;
    if (now != CONSOLE_CLOSED || halted_for_close) return false;
    halted_for_close = true;
    return true;
}

bool console_attached() {
    const ConsoleBackend* backend = console_backend();
    return !(boot.flags & (OPT_NO_WINDOW | OPT_CGI)) && backend && backend->attached;
}

void console_escape() {
    if (break_signals()) {
        queue_system_escape();
        return;
    }
    if (!break_enabled()) {
        // Only a console that edits lines has a use for the key itself.
        const ConsoleBackend* backend = console_backend();
        if (backend && backend->editing) push_console_keys("\x1b\x1b", 2);
        return;
    }
    int32_t normal = CONSOLE_NORMAL;
    status.compare_exchange_strong(normal, CONSOLE_ESCAPE);
    clear_console_keys();
    wake_if_waiting(WAIT_CONSOLE);
    wake_if_waiting(WAIT_ESCAPE);
}

void reset_console_status() {
    int32_t escape = CONSOLE_ESCAPE;
    status.compare_exchange_strong(escape, CONSOLE_NORMAL);
    clear_console_keys();
}

void print_escape_message() {
    reset_console_status();
    // A halt follows the message: at the end of the session it is that
    // session's one halt, so the printing itself must not halt.
    console_halts();
    const Value* text = console_field("escape");
    if (text && is_string_type(text->type)) {
        print_bytes(reinterpret_cast<const char*>(bytes_at(series_of(*text), index_of(*text))),
                    units_left(series_of(*text), index_of(*text)));
        print_newline();
    } else {
        print_line("(escape)");
    }
}

int32_t poll_console_status() {
    const int64_t now = monotonic_ms();
    if (now - last_pump >= PUMP_EVERY_MS) {
        last_pump = now;
        run_wait_callbacks();
        if (!console_ready()) pump_loop();
    }
    return console_status();
}

void watch_terminal_escape() {
    if (boot.flags & OPT_CGI) return;
    if (tty_escape_key()) set_signal_handler(SIGQUIT, on_escape_key);
}

void init_console_status() {
    set_signal_handler(SIGINT, on_interrupt);
    set_signal_handler(SIGTERM, on_end_of_session);
    set_signal_handler(SIGHUP, on_end_of_session);
    console_poll_hook = evaluator_poll;
}
