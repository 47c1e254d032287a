// The system port: one queue per process of message blocks, oldest first,
// for the watched window messages, the tray icons' clicks and menu choices,
// and the Escape signal; and the tray list that its `tray` mode manages.
// Linux has no notification area or window messages here: the tray dialect
// is checked and kept, and no icon shows.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct WaitRequest;

// Makes the queue and the lists and registers the `system` device; once.
void init_system_port();

// [winmsg message wParam lParam] when the message is watched.
void post_window_message(int32_t message, int32_t wparam, int32_t lparam);
// [tray name action] (or [tray name action value]) for a known tray id;
// an unknown id is ignored.
void post_tray_event(int32_t id, const char* action, const Value* value);
// [escape]: Ctrl+C when `system/console/break` is the word `signal`.
void queue_system_escape();

Value* system_device(Value* frame, int command);
int system_wait_hook(WaitRequest* request, const Value& port);
