// The console status word: how Escape, Ctrl+C and the end of the session
// reach the evaluator, the wait loop and every reader. Signals become events
// of the loop; the evaluator's periodic poll pumps it.
#pragma once
#include <cstdint>

#include "runtime/console_hooks.h"

int32_t console_status();
// The session ends: a hang-up, a termination request, the console going away.
void close_console_session();
// Whether the status should halt the evaluation now: Escape always, the end
// of the session once (what runs after that is the program's own way out).
bool console_halts();

// Whether a person can be asked: a console that someone sees (a terminal or
// the console window), neither no-window nor CGI.
bool console_attached();

// The Escape key: with `system/console/break` true the status becomes Escape,
// the key queue empties and a running console or Escape wait wakes; otherwise
// the key is queued as ESC ESC.
void console_escape();
// Back to normal, unless the session ended; the key queue empties.
void reset_console_status();
// Resets the status and prints `system/console/escape` as a line.
void print_escape_message();
// Runs the persistent wait callbacks (which pump the console, or the loop
// when there is none) at most every 10 ms, then answers the status.
int32_t poll_console_status();

// Signals become console events, and the evaluator polls the status.
void init_console_status();
// No console (no-window mode) but a terminal on standard input: its Escape
// key stops a running script as the console's does.
void watch_terminal_escape();
