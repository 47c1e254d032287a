// The console: a key queue that the back end fills, console output through
// the VT interpreter, raw and edited reads, and the wait for input. It comes
// into use (the terminal's mode set, the window shown) on its first output or
// input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/series.h"

struct ConsoleBackend;

// The back end, chosen on first asking: none with no-window or CGI; the
// console window when VANTO_CONSOLE=x11 and a display opens; the terminal
// when standard input and output are one; else plain standard handles.
const ConsoleBackend* console_backend();
// A back end given instead of choosing one (a screen buffer with no window).
void use_console_backend(const ConsoleBackend* given);
// Whether the console is in use yet; `console_init` brings it into use.
bool console_ready();
void console_init();

// Input bytes as typed: refused while the console status is not normal.
void push_console_key(uint8_t c);
void push_console_keys(const char* bytes, size_t n);
// Whether keys wait, as the console knows it: 1 or 0 for a console in use
// that reads its own input (false too once the status is not normal); -1
// when it cannot tell (no console, not in use yet, plain standard input
// with nothing queued).
int console_input_state();
// The bytes waiting in the key queue (after the wait callbacks ran).
uint32_t console_input_count();
// Takes up to n queued bytes into `out`; answers how many.
size_t take_console_keys(uint8_t* out, size_t n);
bool console_key_waiting();
uint8_t peek_console_key(size_t at);
size_t queued_console_keys();
void drop_console_keys(size_t n);
void clear_console_keys();

// One byte through the VT interpreter.
void console_output(uint8_t c);
// Output bytes: stops when the console status turns, and answers the status.
int32_t write_console(const char* bytes, size_t n);
// What the current row shows left of the cursor as far as the console
// knows (the prompt before an edited line).
const std::string& console_row_prefix();

// The console device's read into a byte series at its tail: at most n bytes;
// answers the count or a status (-2 Escape, -3 closed, -4 would block).
int32_t read_console_input(Series* target, uint32_t n, bool may_wait, bool raw);
// Waits for console input, at most `ms` milliseconds when not negative;
// answers whether something fired.
bool console_wait(int64_t ms);
// A wait that answered nothing while nothing was there: the console cannot go
// on (3 in raw reads, 4 in line reads); the process ends with code 100.
[[noreturn]] void console_failure(int which);
// The input has ended (standard input at its end): reads answer what is left, then the end.
void set_console_input_ended(bool ended);
bool console_input_ended();
// While a read waits, a back end that reads its input only when asked
// watches it; the scope says so to the back end.
struct ConsoleAsking {
    ConsoleAsking();
    ~ConsoleAsking();
    ConsoleAsking(const ConsoleAsking&) = delete;
    ConsoleAsking& operator=(const ConsoleAsking&) = delete;
};

// The pump of the console: at most every few milliseconds from output, and
// always when `forced`.
void pump_console(bool forced);

// A child program shares our terminal while it runs (true), or has ended
// (false); nothing for a console that is not in use or has no terminal.
void lend_console_terminal(bool lent);

// The busy indicator: one character at the cursor, stepped back over.
void console_busy(char c);
