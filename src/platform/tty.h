// The process's standard handles: whether they are a terminal, standard
// output through one buffer, standard input read without waiting, and the
// terminal's modes for the console (raw while it runs, the user's own back
// at exit, at a fatal exit, on a stop signal and while a child program runs),
// or for Escape in no-window mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Whether standard input and standard output are both terminals.
bool stdio_are_terminals();
// Whether LC_ALL, LC_CTYPE or LANG (the first that is set) names UTF-8.
bool locale_is_utf8();

// Standard output: bytes wait in a buffer until it fills or is flushed.
void stdout_put(const char* bytes, size_t n);
void stdout_flush();
// Whether a write of standard output failed (a closed pipe, a full disk):
// what could not be written was dropped, and so is everything after it.
bool stdout_failed();

// Standard input, read once it is readable: the count, 0 at its end (or a
// hang-up), -1 when nothing could be read now.
long stdin_read(uint8_t* out, size_t n);
// The bytes standard input holds now (FIONREAD), 0 when unknown.
size_t stdin_pending();

// The terminal in the console's mode: no canonical input, echo or output
// processing; of the signal keys only Ctrl+C. The user's modes come back at
// exit and on a stop signal (and the console's on continuing). False when
// standard input is no terminal.
bool tty_enter_raw();
// No-window mode at a terminal: the user's modes with the Escape key as the
// quit character, so that Escape reaches a running script as SIGQUIT (the
// line typed so far is dropped, as the console drops its keys). Around a read
// of standard input (`tty_reading`) the user's own modes are back, so a key
// that sends ESC edits the line as it always did. False when standard input
// is no terminal.
bool tty_escape_key();
void tty_reading(bool on);
// No-window mode reading keys one by one (a hidden input): the terminal on
// standard input gives each key at once and echoes none, signal keys still
// working, until it is turned off again; the erase key's byte is `erase`.
// False when standard input is no terminal. Calls nest.
bool tty_reading_keys(bool on, uint8_t* erase = nullptr);
// The user's modes back now; safe in a signal handler and at a fatal exit.
void tty_restore();
// Around a child program that shares the terminal.
void tty_suspend();
void tty_resume();
// The terminal's size; false when unknown.
bool tty_size(int32_t* columns, int32_t* rows);
// Where the terminal's cursor stands (0-based), asked once by ESC [ 6 n with
// a short time-out; bytes typed meanwhile are appended to `typed`.
bool tty_cursor_position(int32_t* column, int32_t* row, std::string& typed);
