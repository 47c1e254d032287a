/*
 * Feeds graphical events into the shared event_queue series and takes them out from the front.
 * queue_event packs its arguments into one event cell and wakes the waiters, whose readiness test
 * looks at the queue's length. A separate activity flag records that something was handled without
 * queueing anything.
 */
#include "host/event_queue.h"

#include "host/devices/clipboard.h"
#include "host/devices/event.h"
#include "host/ports/device.h"
#include "host/wait.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

namespace {

constexpr uint8_t EVENT_TIME = 8;
// The modifier flags live in the high bits; the low four are the cell's own.
constexpr uint8_t MODIFIER_MASK = 0xF0;

bool activity;

bool events_ready(const WaitRequest&) { return event_queue->tail > 0; }

}  // namespace

void queue_event(uint32_t window_slot, uint32_t type, uint32_t key_char, uint32_t key_code, int32_t x, int32_t y,
                 uint8_t modifier_flags, uint32_t time_ms) {
    // Dropping the queued one before appending keeps timer events from piling up behind a slow
    // reader; the new one goes to the back.
    if (type == EVENT_TIME) {
        for (uint32_t i = 0; i < event_queue->tail; i++)
            if (event_type(*block_at(event_queue, i)) == EVENT_TIME) {
                remove_series(event_queue, i, 1);
                break;
            }
    }
    Value event;
    // The casts keep only the low bits, and the mask clears the low four flag bits: 0x35 is stored
    // as 0x30.
    set_event(event, static_cast<uint8_t>(type), static_cast<uint8_t>(key_char), static_cast<uint8_t>(key_code),
              static_cast<uint8_t>(window_slot), static_cast<int16_t>(x), static_cast<int16_t>(y), time_ms,
              modifier_flags & MODIFIER_MASK);
    append_value(event_queue, event);
    wake_event_waiters();
}

void set_event_activity() { activity = true; }

bool take_event(Value& event) {
    if (event_queue->tail == 0) return false;
    // Copied before the removal shifts the queue; when the queue is empty the caller's event is
    // left untouched.
    event = *block_at(event_queue, 0);
    remove_series(event_queue, 0, 1);
    return true;
}

// Several set_event_activity calls between two reads count as one.
bool take_event_activity() {
    const bool was = activity;
    activity = false;
    return was;
}

uint32_t queued_event_count() { return event_queue->tail; }

void register_event_devices() {
    // Both the graphics component and the system port's start-up ask for them.
    static bool registered;
    if (registered) return;
    registered = true;
    register_wait_ready_test(WAIT_EVENTS, events_ready);
    register_device(intern_symbol("event"), event_device, event_wait_hook);
    register_device(intern_symbol("clipboard"), clipboard_device, nullptr);
}
