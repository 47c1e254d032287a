// A console back end: where console output goes and where its keys come
// from. One table each: a terminal, a window, or plain standard handles.
#pragma once
#include <cstddef>
#include <string>

#include "host/console/screen_ops.h"
#include "host/security_prompt.h"

struct ConsoleBackend {
    const char* name;
    // The screen the VT interpreter drives; null: output bytes go out as they
    // are (plain standard output).
    const ScreenOps* ops;
    void (*show)();                              // first use: the terminal's mode, the window shown
    void (*pump)();                              // pending input taken, the screen brought up to date
    void (*flush)();                             // buffered output sent
    void (*write_raw)(const char* bytes, size_t n);  // output without a screen
    // A line or raw read is about to wait (true) or is done (false): a back
    // end that reads its input only when asked watches it meanwhile.
    void (*asking)(bool on);
    void (*copy)();                              // the selection to the clipboard
    void (*paste)();                             // the clipboard's text into the key queue
    AskAnswer (*ask)(const std::string& text);   // a question of its own; null: asked as text
    // A child program shares our terminal (true) until it has ended (false):
    // the terminal is the user's meanwhile. Null: nothing to hand over.
    void (*lend)(bool lent);
    bool editing;                                // line reads go through the line editor
    bool attached;                               // a person sees it: questions, the busy indicator
};

extern const ConsoleBackend tty_backend;
extern const ConsoleBackend plain_backend;
// The console window's back end once a display opens; null without one.
const ConsoleBackend* console_window_backend();
