// The console status word: how Escape, Ctrl+C and the end of the session
// reach the evaluator, the wait loop and every reader. Signals become events
// of the loop; the evaluator's periodic poll pumps it.
#pragma once
#include <cstdint>

constexpr int32_t CONSOLE_NORMAL = 0;
constexpr int32_t CONSOLE_ESCAPE = -2;
constexpr int32_t CONSOLE_CLOSED = -3;  // the session ended; never reset

int32_t console_status();
// The session ends: a hang-up, a termination request, the console going away.
void close_console_session();

// Whether a person can be asked: neither no-window nor CGI, and standard input
// and output are terminals.
bool console_attached();

// The Escape key: with `system/console/break` true the status becomes Escape
// and a running console or Escape wait wakes; otherwise nothing happens.
void console_escape();
// Back to normal, unless the session ended.
void reset_console_status();
// Resets the status and prints `system/console/escape` as a line.
void print_escape_message();
// Runs the persistent wait callbacks and pumps the loop (at most every 10 ms),
// then answers the status.
int32_t poll_console_status();

// Signals become console events, and the evaluator polls the status.
void init_console_status();
