// The one connection to the X server, shared by every window of the program
// (face windows, the console window, the clipboard's selection window).
//
// - `x11_display()` opens the connection on first use and answers null when
//   DISPLAY is unset or does not open (one warning on stderr when it was set).
//   Only the interpreter thread calls into Xlib.
// - A failed request never ends the process: our error handler records the
//   failure (`x11_take_error` reads and clears it); a lost connection is
//   reported once and the display then counts as absent.
// - The connection's descriptor is watched by the event loop, so every
//   `run_loop` pass (the wait loop, the evaluator's poll, console output)
//   pumps it; `x11_pump` dispatches whatever Xlib has queued.
// - Each window gets its events through the handler given to
//   `x11_watch_window`; events of windows nobody watches are dropped.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

Display* x11_display();
bool x11_connected();

// The default screen's 24-bit TrueColor visual (never an ARGB one) and its
// depth; null when the screen has none.
Visual* x11_visual();
int x11_depth();
Window x11_root();

// An atom of the connection, interned once per name.
Atom x11_atom(const char* name);

// The title (UTF-8) as window managers read it: _NET_WM_NAME in UTF-8, and
// WM_NAME as Latin-1 STRING when every character has a Latin-1 byte, else
// as UTF8_STRING.
void x11_set_window_title(Window window, const std::string& title);
// WM_CLASS: the program's name and its capitalised class.
void x11_set_window_class(Window window);

// Whether a window manager runs on the screen (one that announces itself on
// the root window, as every current one does).
bool x11_window_manager_present();

using X11EventHandler = void (*)(XEvent& event, void* data);
void x11_watch_window(Window window, X11EventHandler handler, void* data);
void x11_unwatch_window(Window window);

// Dispatches every event already queued or readable without blocking and
// flushes the output buffer; answers whether an event was dispatched.
bool x11_pump();
// The same while another program's dialog is modal over our windows: they
// repaint and keep their state, but what the user does to them is dropped.
void x11_pump_without_input();
// The connection's descriptor; -1 without a display or once it is lost.
int x11_fd();

// The error code of the first request that failed since the last call (0:
// none). `x11_sync_error` first makes the server answer everything sent.
int x11_take_error();
int x11_sync_error();

// Milliseconds of the server's clock as last seen in an event (0 before any).
uint32_t x11_last_time();
