/*
 * Turns host happenings into message blocks and hands them to the script through a port. Window
 * messages, tray events and the escape signal are each built as a small block, appended to one
 * queue and followed by a wake-up; picking from the port takes the front block off again. Two
 * lists filter what gets in: set_modes fills the watched numbers and the tray triples, and a
 * message or tray event that matches no entry is dropped, while escape passes unfiltered.
 * init_system_port must run before window messages or tray events are posted.
 */
#include "host/devices/system.h"

#include "host/devices/queue_port.h"
#include "host/ports/device.h"
#include "host/wait.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

namespace {

Series* queue;    // message blocks
Series* watched;  // integer! window message numbers
Series* tray;     // [name id spec] triples
// Counts up and is not reset, so the first icon gets 1 and a name removed and added again gets a
// fresh id. An event that still carries the old id then matches nothing.
int32_t last_tray_id;

const char* const system_modes[] = {"window", "winmsg", "tray", "endian"};

Value word_value(const char* name) {
    Value w;
    set_unbound_word(w, T_WORD, intern_symbol(name));
    return w;
}

Value block_value(Series* s) {
    Value v;
    set_series(v, T_BLOCK, series_id(s));
    return v;
}

// The append comes before the wake-up, because system_ready judges by the queue's length and would
// otherwise find nothing.
void queue_message(Series* message) {
    append_value(queue, block_value(message));
    wake_if_waiting(WAIT_SYSTEM);
}

bool system_ready(const WaitRequest&) { return queue->tail > 0; }

bool same_word(const Value& a, const Value& b) {
    return canonical_symbol(word_symbol(a)) == canonical_symbol(word_symbol(b));
}

// The position of a name's triple in the tray list, or -1.
int64_t tray_position(const Value& name) {
    // The bound asks for a whole triple: with a tail of 6, i takes the values 0 and 3.
    for (uint32_t i = 0; i + 2 < tray->tail; i += 3)
        if (same_word(*block_at(tray, i), name)) return i;
    return -1;
}

// ---- modes

void get_modes(const Value& pairs) {
    // Pairs are name then value, and an unset value is the question. Each answer overwrites that
    // unset cell in the caller's own block, so nothing is returned.
    if (!is_block_type(pairs.type)) return;
    Series* s = series_of(pairs);
    for (uint32_t i = 0; i + 1 < s->tail; i += 2) {
        const Value name = *block_at(s, i);
        if (!is_word_type(name.type) || block_at(s, i + 1)->type != T_UNSET) continue;
        const uint32_t sym = word_symbol(name);
        Value answer;
        if (symbol_is(sym, "window")) {
            // A terminal is no window of ours.
            set_integer(answer, 0);
        } else if (symbol_is(sym, "winmsg")) {
            // The script gets a copy, so editing the answer does not change which messages are
            // watched.
            answer = block_value(copy_block(watched, 0, watched->tail, false));
        } else if (symbol_is(sym, "tray")) {
            set_none(answer);
        } else if (symbol_is(sym, "endian")) {
            answer = word_value("little");
        } else if (symbol_is(sym, "system-modes")) {
            GcHold hold;
            Series* words = make_block(nullptr, 4);
            for (const char* m : system_modes) append_value(words, word_value(m));
            answer = block_value(words);
        } else {
            // An unknown name is no error here: its value simply stays unset.
            continue;
        }
        put_cell(series_of(pairs), i + 1, answer);
    }
}

// Adds a number once; a repeat is passed over, so [15 16 15] ends up as 15 16.
void watch_message(const Value& v) {
    if (v.type != T_INTEGER) raise_invalid_arg(v);
    for (uint32_t i = 0; i < watched->tail; i++)
        if (as_integer(*block_at(watched, i)) == as_integer(v)) return;
    append_value(watched, v);
}

// Replaces the watch list rather than adding to it: none empties it, an integer leaves just that
// one, a block gives the new set.
void set_winmsg(const Value& v) {
    if (v.type == T_NONE) {
        remove_series(watched, 0, watched->tail);
    } else if (v.type == T_INTEGER) {
        remove_series(watched, 0, watched->tail);
        append_value(watched, v);
    } else if (is_block_type(v.type)) {
        const Series* s = series_of(v);
        // The whole block is checked before the old list is cleared, so a wrong item raises an
        // error with the previous watch list intact.
        for (uint32_t i = index_of(v); i < s->tail; i++)
            if (block_at(s, i)->type != T_INTEGER) raise_invalid_arg(*block_at(s, i));
        remove_series(watched, 0, watched->tail);
        for (uint32_t i = index_of(v); i < s->tail; i++) watch_message(*block_at(series_of(v), i));
    } else {
        raise_invalid_arg(v);
    }
}

// The tray dialect: `add name [spec]` and `remove name`.
void run_tray_dialect(const Value& block) {
    if (!is_block_type(block.type)) raise_invalid_arg(block);
    const Series* s = series_of(block);
    uint32_t i = index_of(block);
    while (i < s->tail) {
        const Value command = *block_at(s, i);
        if (command.type != T_WORD) raise_invalid_arg(command);
        if (symbol_is(word_symbol(command), "add")) {
            // The error shows the wrong item, or the command word itself when the block ends too
            // early and there is no item to show.
            if (i + 1 >= s->tail || block_at(s, i + 1)->type != T_WORD)
                raise_invalid_arg(i + 1 < s->tail ? *block_at(s, i + 1) : command);
            if (i + 2 >= s->tail || block_at(s, i + 2)->type != T_BLOCK)
                raise_invalid_arg(i + 2 < s->tail ? *block_at(s, i + 2) : command);
            const Value name = *block_at(s, i + 1);
            const Value spec = *block_at(s, i + 2);
            const int64_t at = tray_position(name);
            // Adding a name already listed swaps only its spec and keeps its id. For a triple at
            // position 3, the spec is cell 5.
            if (at >= 0) {
                put_cell(tray, static_cast<uint32_t>(at) + 2, spec);
            } else {
                Value id;
                set_integer(id, ++last_tray_id);
                Value name_word;
                set_unbound_word(name_word, T_WORD, word_symbol(name));
                append_value(tray, name_word);
                append_value(tray, id);
                append_value(tray, spec);
            }
            i += 3;
        } else if (symbol_is(word_symbol(command), "remove")) {
            if (i + 1 >= s->tail || block_at(s, i + 1)->type != T_WORD)
                raise_invalid_arg(i + 1 < s->tail ? *block_at(s, i + 1) : command);
            const int64_t at = tray_position(*block_at(s, i + 1));
            // Removing a name that is not listed does nothing. The three cells go together, which
            // keeps the list a multiple of three long.
            if (at >= 0) remove_series(tray, static_cast<uint32_t>(at), 3);
            i += 2;
        } else {
            raise_invalid_arg(command);
        }
    }
}

void set_modes(const Value& pairs) {
    if (!is_block_type(pairs.type)) return;
    Series* s = series_of(pairs);
    for (uint32_t i = 0; i + 1 < s->tail; i += 2) {
        const Value name = *block_at(s, i);
        if (!is_word_type(name.type)) continue;
        const Value value = *block_at(s, i + 1);
        const uint32_t sym = word_symbol(name);
        if (symbol_is(sym, "winmsg")) {
            set_winmsg(value);
        } else if (symbol_is(sym, "tray")) {
            // Only `prompt` with false is accepted; with true or another type it falls through to
            // the error below.
            run_tray_dialect(value);
        } else if (symbol_is(sym, "prompt") && value.type == T_LOGIC && !as_logic(value)) {
            boot.repl_echo = false;
        } else {
            // window and endian cannot be set; nothing else is a mode here.
            raise_invalid_arg(name);
        }
        // The name cell, not the value, is overwritten once the mode has been applied, which marks
        // the pair as done. An error above leaves the name in place.
        set_unset(*block_at(series_of(pairs), i));
    }
}

}  // namespace

void init_system_port() {
    // A non-null queue is the sign that set-up has already run.
    if (queue) return;
    queue = make_block(nullptr, 64);
    // Each block is rooted before the next one is made, since a later allocation could otherwise
    // collect it.
    root_block_value(queue);
    watched = make_block(nullptr, 8);
    root_block_value(watched);
    tray = make_block(nullptr, 9);
    root_block_value(tray);
    register_wait_ready_test(WAIT_SYSTEM, system_ready);
    register_device(intern_symbol("system"), system_device, system_wait_hook);
}

void post_window_message(int32_t message, int32_t wparam, int32_t lparam) {
    bool is_watched = false;
    // The watch list is consulted before anything is allocated, so an unwatched message costs just
    // this scan.
    for (uint32_t i = 0; i < watched->tail; i++) is_watched |= as_integer(*block_at(watched, i)) == message;
    if (!is_watched) return;
    // Until queue_message appends it, the new block is known only to a local variable, so the hold
    // covers both building and queueing.
    GcHold hold;
    Series* m = make_block(nullptr, 4);
    append_value(m, word_value("winmsg"));
    for (int32_t n : {message, wparam, lparam}) {
        Value v;
        set_integer(v, n);
        append_value(m, v);
    }
    queue_message(m);
}

void post_tray_event(int32_t id, const char* action, const Value* value) {
    for (uint32_t i = 0; i + 2 < tray->tail; i += 3) {
        if (as_integer(*block_at(tray, i + 1)) != id) continue;
        GcHold hold;
        Series* m = make_block(nullptr, 4);
        append_value(m, word_value("tray"));
        // The message carries the icon's name from the triple, not the numeric id the host knows
        // it by.
        append_value(m, *block_at(tray, i));
        append_value(m, word_value(action));
        if (value) append_value(m, *value);
        queue_message(m);
        return;
    }
}

void queue_system_escape() {
    // The signal can arrive before init_system_port has made the queue; it is then dropped.
    if (!queue) return;
    GcHold hold;
    Series* m = make_block(nullptr, 1);
    append_value(m, word_value("escape"));
    queue_message(m);
}

Value* system_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN: open_queue_port(port); return none_value;
    case A_PICK: {
        if (queue->tail == 0) return none_value;
        // The cell is copied out first, because removing it shifts the later messages down over
        // it.
        const Value message = *block_at(queue, 0);
        remove_series(queue, 0, 1);
        return answer_value(message);
    }
    // The dispatcher turns `clear` on a pass-thru port into `remove`.
    case A_CLEAR:
    case A_REMOVE: remove_series(queue, 0, queue->tail); return none_value;
    // Closing empties the tray list only; queued messages and the watch list stay as they are.
    case CMD_CLOSE: remove_series(tray, 0, tray->tail); return none_value;
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: get_modes(frame[1]); return none_value;
    case CMD_SET_MODES: set_modes(frame[1]); return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

int system_wait_hook(WaitRequest* request, const Value&) {
    // The hook only names the kind of wait. Whether it is over is decided by system_ready,
    // registered for the same kind.
    request->kind = WAIT_SYSTEM;
    return WAIT_REQUEST_FILLED;
}
