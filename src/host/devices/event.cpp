/*
 * Serves port commands from the event queue: a pick takes one event, or answers none when there is
 * none to take, and get-modes writes its answer into the caller's own block.
 */
#include "host/devices/event.h"

#include "host/devices/queue_port.h"
#include "host/event_queue.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

namespace {

// Fills the pairs that ask for `activity`.
void get_modes(const Value& pairs) {
    if (!is_block_type(pairs.type)) return;
    Series* s = series_of(pairs);
    // A trailing name without a value cell is passed over: with a tail of 3, only the pair at 0
    // and 1 is read.
    for (uint32_t i = 0; i + 1 < s->tail; i += 2) {
        const Value name = *block_at(s, i);
        // Only an unset cell is filled, so a value already given stays.
        if (is_word_type(name.type) && block_at(s, i + 1)->type == T_UNSET && symbol_is(word_symbol(name), "activity"))
            set_logic(*block_at(s, i + 1), take_event_activity());
    }
}

}  // namespace

Value* event_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN: open_queue_port(port); return none_value;
    case A_PICK: {
        Value event;
        return take_event(event) ? answer_value(event) : none_value;
    }
    case CMD_CLOSE:
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: get_modes(frame[1]); return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}
