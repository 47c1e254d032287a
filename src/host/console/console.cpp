/*
 * Connects the program's input and output to one back end, chosen once on first need. Output bytes
 * run through the VT interpreter onto the back end's screen, or straight out when it has none.
 * Input runs the other way: the back end's pump pushes bytes into `key_queue`, and the reads take
 * them from its head, sleeping in console_wait while it is empty. The pump is reached through the
 * wait system, so console_init has to register it first; the output and read paths call that
 * themselves. A console status other than normal refuses new keys and cuts screen output short.
 */
#include "host/console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console/backend.h"
#include "host/console/cells.h"
#include "host/console/line_editor.h"
#include "host/console/vt.h"
#include "host/console_status.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/tty.h"
#include "runtime/boot.h"
#include "runtime/memory.h"

namespace {

// Output lets the screen and the keyboard in this often, and at every line.
constexpr int64_t PUMP_EVERY_MS = 10;
constexpr uint32_t PUMP_EVERY_BYTES = 100;
// In bytes. Further bytes of the row are dropped, so one endless line cannot grow the prefix
// without bound.
constexpr size_t MOST_ROW_PREFIX = 512;
constexpr int32_t DEFAULT_TAB_SIZE = 4;
constexpr int FATAL_EXIT = 100;

const ConsoleBackend* backend;
bool chosen;
bool ready;
std::string key_queue;  // pending input from `key_head` on
size_t key_head;
VtState vt;
int utf8_text = -1;  // whether text is UTF-8; -1 until the locale is asked
std::string row_prefix;
int64_t last_pump = -PUMP_EVERY_MS;
bool input_ended;

const Value* console_field(const char* name) {
    if (boot.boot_phase < 1) return nullptr;
    const Value* console = system_field(SYS_CONSOLE);
    return console && console->type == T_OBJECT ? object_field(*console, name) : nullptr;
}

// The field belongs to a script-visible object, so its value is not taken on trust: zero, a
// negative number or another type gives the default.
int32_t tab_size() {
    const Value* size = console_field("tab-size");
    return size && size->type == T_INTEGER && as_integer(*size) > 0 ? as_integer(*size) : DEFAULT_TAB_SIZE;
}

void reply(const char* bytes, size_t n) { push_console_keys(bytes, n); }
void line_feed() { pump_console(false); }
// Before the system object exists the output port's CR LF is not there yet.
bool line_feed_returns() { return boot.boot_phase < 1; }

const VtHooks vt_hooks = {tab_size, reply, line_feed, line_feed_returns};

void poll_callback(WaitRequest*) {
    if (backend) backend->pump();
}

// The end of input counts as ready too; otherwise a reader would sleep on for keys that can no
// longer come.
bool console_input_ready(const WaitRequest&) { return console_key_waiting() || console_input_ended(); }

// Before any blocking poll the output is sent, so nothing waits behind a wait.
bool flush_before_poll() {
    if (backend) backend->flush();
    return false;
}

// Keeps bytes, not screen cells, and interprets no escape sequences. Writing "ab\b" leaves "a",
// and "done\r\n>> " leaves ">> ".
void note_row(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            row_prefix.clear();
        } else if (c == '\b') {
            if (!row_prefix.empty()) row_prefix.pop_back();
        } else if (row_prefix.size() < MOST_ROW_PREFIX) {
            row_prefix += c;
        }
    }
}

// _Exit runs no exit handlers, so the stdout_flush registered in console_init would not happen;
// pending output is sent by hand first.
[[noreturn]] void console_failed(const char* text) {
    if (backend) backend->flush();
    fatal_message_box(text);
    std::_Exit(FATAL_EXIT);
}

// No-window mode has no console of its own: a raw read takes the keys of the
// terminal on standard input (at least one, waiting when allowed), the erase
// key as a backspace; with no terminal there, none ever come.
int32_t read_terminal_keys(Series* target, uint32_t n, bool may_wait) {
    uint8_t erase = 0;
    if (!tty_reading_keys(true, &erase)) return CONSOLE_CLOSED;
    stdout_flush();
    uint8_t bytes[256];
    // A negative count stands for no byte pending when waiting is not allowed, or for a read that
    // gave none; both become IO_WOULD_BLOCK below. One call takes at most 256 bytes, even if n is
    // larger.
    long got = !may_wait && stdin_pending() == 0 ? -1 : stdin_read(bytes, n < sizeof bytes ? n : sizeof bytes);
    tty_reading_keys(false);
    if (got < 0) return IO_WOULD_BLOCK;
    for (long i = 0; i < got; i++)
        if (bytes[i] == erase) bytes[i] = '\b';
    append_series(target, bytes, static_cast<uint32_t>(got));
    return static_cast<int32_t>(got);
}

// The wait list of console_wait, given back however the wait ends.
struct ConsoleWaitList {
    WaitList list{};
    ~ConsoleWaitList() { free_wait_list(list); }
};

}  // namespace

// Null is a valid outcome of the choice, so `chosen` and not `backend` tells whether it was made.
// A window that cannot open falls through to the terminal or the plain handles.
const ConsoleBackend* console_backend() {
    if (chosen) return backend;
    chosen = true;
    if (boot.flags & (OPT_NO_WINDOW | OPT_CGI)) return backend = nullptr;
    const char* asked = std::getenv("VANTO_CONSOLE");
    if (asked && std::strcmp(asked, "x11") == 0) {
        if ((backend = console_window_backend())) return backend;
        std::fputs("vanto: no X display for the console window; the console stays on the terminal\n", stderr);
    }
    return backend = stdio_are_terminals() ? &tty_backend : &plain_backend;
}
// Setting `chosen` keeps console_backend from replacing the given one later. show() is not called
// here; console_init does that if it has not run yet.
void use_console_backend(const ConsoleBackend* given) {
    backend = given;
    chosen = true;
}

bool console_ready() { return ready; }

bool console_utf8() {
    if (utf8_text < 0) utf8_text = locale_is_utf8() ? 1 : 0;
    return utf8_text != 0;
}

void set_console_utf8(bool on) {
    utf8_text = on ? 1 : 0;
    vt.utf8 = on;
}

void console_init() {
    if (ready || !console_backend()) return;
    // Set before the rest so that a nested call during the set-up returns at once and registers
    // nothing twice.
    ready = true;
    vt.utf8 = console_utf8();
    key_queue.reserve(16);
    // A standing request: run_wait_callbacks calls poll_callback through it, which is how
    // pump_console reaches the back end.
    WaitRequest* poll = new_wait_request();
    poll->kind = WAIT_POLL;
    poll->flags = WAIT_HAS_CALLBACK;
    poll->callback_mode = 1;
    poll->callback = poll_callback;
    keep_wait_request(poll);
    register_wait_ready_test(WAIT_CONSOLE, console_input_ready);
    add_prepare_hook(flush_before_poll);
    // At exit only standard output is left to flush (a window is not touched
    // off the interpreter thread).
    std::atexit(stdout_flush);
    backend->show();
}

void push_console_key(uint8_t c) {
    if (console_status() != CONSOLE_NORMAL) return;
    key_queue += static_cast<char>(c);
    wake_if_waiting(WAIT_CONSOLE);
}

void push_console_keys(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) push_console_key(static_cast<uint8_t>(bytes[i]));
}

int console_input_state() {
    if (!ready || !backend) return -1;
    if (console_status() != CONSOLE_NORMAL) return 0;
    if (console_key_waiting()) return 1;
    return backend->editing ? 0 : -1;
}

uint32_t console_input_count() {
    run_wait_callbacks();
    return static_cast<uint32_t>(queued_console_keys());
}

bool console_key_waiting() { return key_head < key_queue.size(); }
size_t queued_console_keys() { return key_queue.size() - key_head; }
// No bounds check: `at` must be less than queued_console_keys().
uint8_t peek_console_key(size_t at) { return static_cast<uint8_t>(key_queue[key_head + at]); }

// Moves the head instead of shifting bytes, so taking one key is cheap. The used front is cut off
// when the queue runs empty, or when it is over 4096 bytes and more than half the buffer: with
// 5000 of 9000 bytes taken, the other 4000 move down and the head returns to 0.
void drop_console_keys(size_t n) {
    key_head += n < queued_console_keys() ? n : queued_console_keys();
    if (key_head == key_queue.size()) {
        key_queue.clear();
        key_head = 0;
    } else if (key_head > 4096 && key_head > key_queue.size() / 2) {
        key_queue.erase(0, key_head);
        key_head = 0;
    }
}

size_t take_console_keys(uint8_t* out, size_t n) {
    const size_t taken = n < queued_console_keys() ? n : queued_console_keys();
    for (size_t i = 0; i < taken; i++) out[i] = peek_console_key(i);
    drop_console_keys(taken);
    return taken;
}

void clear_console_keys() {
    key_queue.clear();
    key_head = 0;
}

void set_console_input_ended(bool ended) {
    input_ended = ended;
    if (ended) wake_if_waiting(WAIT_CONSOLE);
}
bool console_input_ended() { return input_ended; }

// Unlike write_console this neither pumps nor adds to row_prefix, so what the line editor echoes
// does not become part of the prompt it shows again.
void console_output(uint8_t c) {
    if (!ready) console_init();
    if (backend && backend->ops) vt_output(vt, *backend->ops, vt_hooks, c);
}

int32_t write_console(const char* bytes, size_t n) {
    if (!ready) console_init();
    if (!backend) {
        // No console: what is printed before the standard ports exist.
        stdout_put(bytes, n);
        stdout_flush();
        return console_status();
    }
    pump_console(false);
    note_row(bytes, n);
    if (!backend->ops) {
        backend->write_raw(bytes, n);
        return console_status();
    }
    for (size_t i = 0; i < n; i++) {
        // The pump below can turn the status in the middle of a long write, so it is looked at
        // before each byte; the rest of the text is then dropped.
        if (console_status() != CONSOLE_NORMAL) break;
        vt_output(vt, *backend->ops, vt_hooks, static_cast<uint8_t>(bytes[i]));
        if ((i + 1) % PUMP_EVERY_BYTES == 0) pump_console(false);
    }
    return console_status();
}

const std::string& console_row_prefix() { return row_prefix; }

void pump_console(bool forced) {
    const int64_t now = monotonic_ms();
    if (!forced && now - last_pump < PUMP_EVERY_MS) return;
    // Noted before the callbacks run, so an unforced call made from inside them is held back by
    // the interval.
    last_pump = now;
    run_wait_callbacks();
}

bool console_wait(int64_t ms) {
    ConsoleWaitList waits;
    WaitRequest* request = new_wait_request();
    request->kind = WAIT_CONSOLE;
    append_wait_request(waits.list, request);
    if (ms >= 0) {
        WaitRequest* timer = new_wait_request();
        set_timer_request(timer, ms);
        append_wait_request(waits.list, timer);
    }
    if (backend) backend->flush();
    return wait_ports(waits.list) > 0;
}

int32_t read_console_input(Series* target, uint32_t n, bool may_wait, bool raw) {
    if (!ready) console_init();
    if (!backend) return raw ? read_terminal_keys(target, n, may_wait) : CONSOLE_CLOSED;
    if (!raw) return backend->editing ? edit_console_line(target, n, may_wait) : read_plain_line(target, n, may_wait);
    const ConsoleAsking asking;
    if (!may_wait) {
        pump_console(true);
        if (console_status() != CONSOLE_NORMAL) return console_status();
        if (!console_key_waiting()) return console_input_ended() ? 0 : IO_WOULD_BLOCK;
    }
    while (!console_key_waiting() && console_status() == CONSOLE_NORMAL && !console_input_ended()) {
        // A wait may answer nothing although a key, a status change or the end of input came
        // during it, so all three are tested again before the console is given up.
        if (!console_wait(-1) && !console_key_waiting() && console_status() == CONSOLE_NORMAL && !console_input_ended())
            console_failure(3);
    }
    uint8_t bytes[4096];
    uint32_t delivered = 0;
    // Delivers what is queued now and does not wait for n bytes. For n = 5000 with 6000 queued,
    // the passes take 4096 and 904 and leave 1000.
    while (delivered < n && console_key_waiting()) {
        const size_t want = n - delivered < sizeof bytes ? n - delivered : sizeof bytes;
        const size_t got = take_console_keys(bytes, want);
        append_series(target, bytes, static_cast<uint32_t>(got));
        delivered += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(delivered);
}

void console_failure(int which) {
    console_failed(which == 3 ? "VANTO console error (3)" : "VANTO console error (4)");
}

ConsoleAsking::ConsoleAsking() {
    if (backend && backend->asking) backend->asking(true);
}

ConsoleAsking::~ConsoleAsking() {
    if (backend && backend->asking) backend->asking(false);
}

// A console not yet in use has not had show() called, so it has no terminal mode to hand over.
void lend_console_terminal(bool lent) {
    if (ready && backend && backend->lend) backend->lend(lent);
}

void console_busy(char c) {
    if (!backend || !backend->attached) return;
    // The backspace puts the cursor back on the character, so the next output writes over it.
    const char bytes[2] = {c, '\b'};
    write_console(bytes, 2);
}
