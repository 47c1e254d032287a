// The event queue: the graphical events (event! values) that the window code
// queues and the event port hands out, oldest first. Everything here runs on
// the interpreter thread.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// Queues one event: x and y are already in the window's logical coordinates
// (the caller scales them and finds the window's slot). A `time` event first
// drops the oldest `time` event still queued. Wakes the event waiters.
void queue_event(uint32_t window_slot, uint32_t type, uint32_t key_char, uint32_t key_code, int32_t x, int32_t y,
                 uint8_t modifier_flags, uint32_t time_ms);
// The graphical dispatch handled an event (other than `time`).
void set_event_activity();

// The event port's side: the oldest event, removed (false when none); the
// activity flag, cleared by reading it.
bool take_event(Value& event);
bool take_event_activity();
uint32_t queued_event_count();

// Registers the `event` device (with its wait hook) and the `clipboard`
// device, once; later calls do nothing.
void register_event_devices();
