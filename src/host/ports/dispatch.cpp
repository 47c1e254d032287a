// The port! dispatcher: every action and port command on a port comes here.
// It keeps the open and closed bookkeeping, serves the series actions of
// buffered ports from their whole-content buffer, reads and writes direct
// ports through the buffer layer, and hands the rest to the device.
#include <cstring>
#include <string>

#include "host/ports/buffers.h"
#include "host/ports/device.h"
#include "host/ports/modes.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

enum Kind { BUFFERED, DIRECT, PASS_THRU };

// The order of the tests matters: a pass-thru port that is also opened direct stays PASS_THRU, and
// a seek port counts as DIRECT even without PF_DIRECT.
Kind kind_of(uint32_t flags) {
    if (flags & PF_PASS_THRU) return PASS_THRU;
    if (flags & (PF_DIRECT | PF_SEEK)) return DIRECT;
    return BUFFERED;
}

Value port_at(const Value& port, int64_t position) {
    Value p = port;
    p.w2 = static_cast<uint32_t>(position < 0 ? 0 : position);
    return p;
}

// A count of skip, at, pick and path: numbers truncated, logic as 0 (true) or 1 (false).
int64_t integer_argument(const Value& v, bool plus_one) {
    switch (v.type) {
    case T_INTEGER: return as_integer(v);
    case T_DECIMAL: {
        const double d = as_decimal(v);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. What passes is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
        if (!(d > -2147483648.0 && d < 2147483648.0)) raise_invalid_arg(v);
        return static_cast<int64_t>(d);
    }
    // With plus_one, true gives 1 and false 2, so pick, at and a path take the first or the second
    // element; skip calls without it and moves by 0 or 1.
    case T_LOGIC: return (as_logic(v) ? 0 : 1) + (plus_one ? 1 : 0);
    default: raise_invalid_arg(v);
    }
}

int64_t clip(int64_t n, int64_t t) { return n < 0 ? 0 : n > t ? t : n; }

bool allowed_closed(int command) {
    return command == A_PATH || command == CMD_INIT || command == CMD_OPEN || command == CMD_CLOSE ||
           command == CMD_QUERY || command == CMD_AWAKE || command == CMD_GET_MODES || command == CMD_SET_MODES;
}

// pick, the ordinals, last and a path by number (40 to 52), and skip.
bool reads_an_element(int command) { return (command >= A_PICK && command <= A_PATH) || command == A_SKIP; }

// The content buffer of a buffered port; its tail field must lie within it.
Value content_buffer(const Value& port, int32_t tail) {
    const Value in = *state_field(port, STATE_IN_BUFFER);
    // The tail is a field of the port's state and can disagree with the series. A negative value
    // is caught before the cast to unsigned, and a tail shorter than the series is accepted.
    if (!is_series_type(in.type) || tail < 0 || static_cast<uint32_t>(tail) > series_of(in)->tail)
        raise_invalid_spec(*state_field(port, STATE_TAIL));
    return in;
}

void refresh_tail(const Value& port) {
    const Value in = *state_field(port, STATE_IN_BUFFER);
    set_state_integer(port, STATE_TAIL, is_series_type(in.type) ? static_cast<int32_t>(series_of(in)->tail) : 0);
}

// Runs a series action on the buffer in place of the port; frame[0] is the port again afterwards.
Value run_on_buffer(Value* frame, int action, const Value& buffer) {
    const Value port = frame[0];
    frame[0] = buffer;
    Value answer;
    try {
        // The answer is copied out before frame[0] is set back, since an action may answer in its
        // own frame. The catch restores the port too, so whoever handles the error does not meet
        // the bare buffer there.
        answer = *dispatch_action(frame, action);
    } catch (...) {
        frame[0] = port;
        throw;
    }
    frame[0] = port;
    return answer;
}

// A /part range as a count from position p: a number, or a position in the same port.
int64_t part_count(const Value& port, const Value& range, int64_t p, int64_t rest) {
    // A position becomes a distance and is clipped: from p 2 with rest 5, a range at 6 gives 4,
    // one at 9 gives 5 and one at 1 gives 0. A number is merely kept from going below 0, so
    // callers that need an upper limit clip it themselves.
    if (range.type == T_PORT && frame_of(range) == port_frame(port)) return clip(int64_t{index_of(range)} - p, rest);
    if (range.type == T_INTEGER || range.type == T_DECIMAL || range.type == T_LOGIC) {
        const int64_t n = integer_argument(range, false);
        return n < 0 ? 0 : n;
    }
    raise_invalid_arg(range);
}

// The element at position `at` (0-based), from the buffer, the read-ahead or
// the device; inline, as pick and the ordinals run it once an element.
[[gnu::always_inline]] inline Value* fetch_element(Value* frame, const Value& port, Value* state, Kind kind, int64_t at, const DeviceEntry* device) {
    set_integer(state[STATE_INDEX], static_cast<int32_t>(at));
    set_integer(state[STATE_NUM], 1);
    if (kind == BUFFERED) {
        const Value in = content_buffer(port, state_integer(port, STATE_TAIL));
        Value cells[2] = {in, *unset_value};
        set_index(cells[0], static_cast<uint32_t>(at));
        if (at >= series_of(in)->tail) return none_value;
        // The action may answer in its own frame, these cells: copied out before they go.
        return answer_value(*dispatch_action(cells, A_FIRST));
    }
    if (kind == DIRECT) {
        const uint32_t flags = state[STATE_FLAGS].w1;
        if ((flags & (PF_LINES | PF_BINARY | PF_SEEK)) == PF_LINES) return port_pick_line(port, state);
        return port_read_buffered(port, state, 1, A_PICK);
    }
    return device->handler(frame, A_PICK);
}

Value* answer_port(const Value& port, int64_t position) { return answer_value(port_at(port, position)); }

}  // namespace

// The null frame and device are not touched, because the DIRECT branch of fetch_element returns
// before either is used. A position equal to the tail still asks the port, as in A_PICK, where at
// == t is refused for buffered ports alone.
Value* pick_direct(const Value& port, Value* state) {
    const int64_t p = index_of(port);
    if (p > cell_integer(state[STATE_TAIL])) return none_value;
    return fetch_element(nullptr, port, state, DIRECT, p, nullptr);
}

namespace {

Value* integer_answer(int64_t n) {
    set_integer(*integer_result, static_cast<int32_t>(n));
    return integer_result;
}

Value* copy_command(Value* frame, const Value& port, Kind kind, int64_t p, int32_t t, const DeviceEntry* device) {
    if (refinement_given(frame[3])) {
        Value deep;
        set_unbound_word(deep, T_WORD, intern_symbol("deep"));
        raise_error_arg(ERR_INVALID_PATH, deep);
    }
    const bool part = refinement_given(frame[1]);
    const uint32_t flags = port_flags(port);
    if (kind == BUFFERED) {
        if (p > t) raise_error_arg(ERR_PAST_END, port);
        const Value in = content_buffer(port, t);
        const int64_t n = part ? part_count(port, frame[2], p, t - p) : t - p;
        // The buffer is copied with a /part count in either case, so a plain copy ends at the
        // port's tail even when the series is longer. At position 4 with tail 10 a plain copy
        // takes 6; /part 20 is clipped to what the series holds after position 4.
        Value cells[4] = {in, *true_value, *unset_value, *none_value};
        set_index(cells[0], static_cast<uint32_t>(p));
        set_integer(cells[2], static_cast<int32_t>(clip(n, series_of(in)->tail - p)));
        return dispatch_action(cells, A_COPY);
    }
    if (kind == DIRECT) {
        if (!(flags & PF_SEEK)) {
            // A port without seek cannot be copied from a chosen position, so just a port value at
            // 0 is accepted. With no /part the count passed on is -1, and the tail sets no limit
            // to a /part range.
            if (p != 0) raise_error_arg(ERR_PAST_END, port);
            return port_read_buffered(port, state_cells(port),
                                      part ? static_cast<int32_t>(part_count(port, frame[2], 0, INT32_MAX)) : -1, A_COPY);
        }
        const int64_t n = part ? part_count(port, frame[2], p, INT32_MAX) : t - p;
        set_state_integer(port, STATE_INDEX, static_cast<int32_t>(p));
        set_state_integer(port, STATE_NUM, static_cast<int32_t>(n));
        return port_read_buffered(port, state_cells(port), static_cast<int32_t>(n), A_COPY);
    }
    set_state_integer(port, STATE_INDEX, static_cast<int32_t>(p));
    set_state_integer(port, STATE_NUM, static_cast<int32_t>(part ? part_count(port, frame[2], p, t - p) : t - p));
    return device->handler(frame, A_COPY);
}

Value* insert_command(Value* frame, int command, const Value& port, Kind kind, int64_t p, int32_t t,
                      const DeviceEntry* device) {
    const uint32_t flags = port_flags(port);
    if (kind == BUFFERED) {
        const Value in = content_buffer(port, t);
        // Marked before the edit, so a buffer left half changed by an error is still written back.
        // Nothing reaches the device here; the change waits in the buffer until CMD_UPDATE or
        // CMD_CLOSE.
        set_port_flags(port, flags | PF_DIRTY);
        Value at = in;
        set_index(at, static_cast<uint32_t>(clip(p, series_of(in)->tail)));
        const Value after = run_on_buffer(frame, command, at);
        refresh_tail(port);
        return answer_port(port, is_series_type(after.type) ? index_of(after) : p);
    }
    if (kind == PASS_THRU) {
        set_state_integer(port, STATE_INDEX, static_cast<int32_t>(p));
        return device->handler(frame, command);
    }
    if (flags & PF_SEEK) {
        // Nothing on this path moves the content behind p along, so an insert is accepted only at
        // the tail or past it. A change may write over content that is already there.
        if (command == A_INSERT && p < t) raise_error_arg(ERR_PAST_END, port);
        Value data = frame[1];
        if (!is_string_type(data.type) && data.type != T_BINARY) set_series(data, T_STRING, series_id(form_value(data)));
        save_value(data);
        set_state_integer(port, STATE_INDEX, static_cast<int32_t>(p));
        set_state_integer(port, STATE_NUM, static_cast<int32_t>(units_left(series_of(data), index_of(data))));
        Value cells[4] = {port, data, *unset_value, *unset_value};
        const Value answer = *device->handler(cells, CMD_WRITE);
        restore_protect_depth(protect_depth() - 1);
        const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
        if (n == IO_FAILED) raise_io_failure(ERR_WRITE_ERROR, port);
        return answer_port(port, p + n);
    }
    const bool plain = !refinement_given(frame[2]) && !refinement_given(frame[4]) && !refinement_given(frame[5]);
    if ((flags & PF_LINES) || (plain && (is_string_type(frame[1].type) || frame[1].type == T_BINARY))) {
        port_write_lines(port, frame[1]);
        return answer_port(port, p);
    }
    // The text an insert into an empty string would make, so /part, /only,
    // /dup and the forming of other values behave as for strings.
    Value text;
    set_series(text, T_STRING, series_id(make_series(64, 1)));
    save_value(text);
    // A_INSERT stands in for change as well: the text is empty, so there is nothing to replace.
    // run_on_buffer lends it frame[0], and the other arguments keep their cells.
    run_on_buffer(frame, A_INSERT, text);
    port_write_lines(port, text);
    restore_protect_depth(protect_depth() - 1);
    return answer_port(port, p);
}

Value* remove_command(Value* frame, int command, const Value& port, Kind kind, int64_t p, int32_t t,
                      const DeviceEntry* device) {
    const uint32_t flags = port_flags(port);
    // The count is taken before the kinds part. At position 3 with tail 10, clear gives 7 and
    // remove without /part gives 1; a /part number may exceed the 7 and is clipped below for a
    // buffered port.
    int64_t n = command == A_CLEAR ? t - p : refinement_given(frame[1]) ? part_count(port, frame[2], p, t - p) : 1;
    if (kind == BUFFERED) {
        const Value in = content_buffer(port, t);
        if (p >= t || n <= 0) return answer_port(port, p);
        set_port_flags(port, flags | PF_DIRTY);
        remove_series(series_of(in), static_cast<uint32_t>(p), static_cast<uint32_t>(clip(n, t - p)));
        refresh_tail(port);
        return answer_port(port, p);
    }
    if (kind == PASS_THRU) {
        set_state_integer(port, STATE_INDEX, static_cast<int32_t>(p));
        set_state_integer(port, STATE_NUM, static_cast<int32_t>(n));
        // A clear reaches a pass-thru device as A_REMOVE too, with the whole rest up to the tail
        // as its count.
        return device->handler(frame, A_REMOVE);
    }
    if (command == A_CLEAR && (flags & PF_SEEK)) return device->handler(frame, A_CLEAR);
    raise_cannot_use(T_PORT, command);
}

// A changed buffer goes back whole: the device starts the content anew, then every line follows.
void write_back(const Value& port) {
    Value in = *state_field(port, STATE_IN_BUFFER);
    if (!is_series_type(in.type)) return;
    set_index(in, 0);
    port_write_lines(port, in);
}

Value* open_command(Value* frame, const Value& port, const DeviceEntry* device) {
    if (has_flag(port, PF_OPEN)) raise_error_arg(ERR_ALREADY_OPEN, *port_field(port, PORT_TARGET));
    const uint32_t depth = protect_depth();
    save_value(port);
    // The handler runs before PF_OPEN is set and the port is remembered, so neither happens when
    // it raises. The flags are read again afterwards, since the handler may have changed them.
    device->handler(frame, CMD_OPEN);
    if (!is_string_type(state_field(port, STATE_WITH)->type)) {
        Value lf;
        set_series(lf, T_STRING, series_id(make_cstr("\n")));
        *state_field(port, STATE_WITH) = lf;
    }
    const uint32_t flags = (port_flags(port) & ~PF_CLOSED) | PF_OPEN;
    // Set before the buffer is filled: close_command passes over the device of a port without
    // PF_OPEN or PF_CONNECTING, so closing after a failed fill could otherwise leave the device's
    // handle open.
    set_port_flags(port, flags);
    remember_open_port(port);
    if (kind_of(flags) == BUFFERED) {
        // A port whose content cannot be read is not left open.
        const CatchState saved = CatchState::save();
        try {
            port_fill_buffer(port);
        } catch (const ScriptError& e) {
            close_after_error(port, saved, e);
        }
    }
    restore_protect_depth(depth);
    return answer_value(port);
}

// The order is fixed: changed content goes back first, while the device is still open, then the
// device closes, and then the port is marked closed, forgotten and parted from its buffer. An
// error of the write-back is held through all of this and thrown at the end, so a failed write
// still leaves a closed port. Closing a closed port answers unset without reaching the device.
Value* close_command(Value* frame, const Value& port, const DeviceEntry* device) {
    const uint32_t flags = port_flags(port);
    if ((flags & PF_CLOSED) || !(flags & (PF_OPEN | PF_CONNECTING))) {
        // A port that was never opened (nor began to connect) has nothing for its device to close.
        forget_open_port(port);
        return unset_value;
    }
    bool failed = false;
    Value error;
    if ((flags & PF_DIRTY) && !(flags & (PF_DIRECT | PF_PASS_THRU))) {
        try_port_command(port, CMD_TRUNCATE);
        const CatchState saved = CatchState::save();
        try {
            write_back(port);
        } catch (const ScriptError& e) {
            saved.restore();
            failed = true;
            error = e.error;
        }
    }
    // The device lets go of its handle even when the data could not be written back.
    device->handler(frame, CMD_CLOSE);
    set_port_flags(port, PF_CLOSED);
    forget_open_port(port);
    set_unset(*state_field(port, STATE_IN_BUFFER));
    if (failed) throw_error(error);
    return unset_value;
}

// A pass-thru device's answer goes to the caller, a direct one's is dropped. A buffered port does
// nothing unless PF_DIRTY is set; when the truncation or the write raises, the mark stays, and a
// later close tries to write the buffer again.
Value* update_command(Value* frame, const Value& port, Kind kind, const DeviceEntry* device) {
    if (kind == PASS_THRU) return device->handler(frame, CMD_UPDATE);
    if (kind == DIRECT) {
        device->handler(frame, CMD_UPDATE);
        return unset_value;
    }
    if (has_flag(port, PF_DIRTY)) {
        run_port_command(port, CMD_TRUNCATE);
        write_back(port);
        // Written: close has nothing more to write back unless it changes
        // again (a scheme's upload cannot start anew, so twice would repeat it).
        set_port_flags(port, port_flags(port) & ~PF_DIRTY);
        // A C device makes the written content the file's now (a file's new
        // content replaces the old one); a scheme's handler got it by writes.
        if (device->handler != object_device) device->handler(frame, CMD_UPDATE);
    }
    return unset_value;
}

// read-io and the reads of binary direct ports: what line reading left ahead goes first.
Value* read_command(Value* frame, const Value& port, Kind kind, const DeviceEntry* device) {
    Value target = frame[1];
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    Series* s = series_of(target);
    // STATE_NUM brings in the wanted count and is then reused for the smaller requests to the
    // device, so the caller's number is kept and put back at the end. Zero or less counts as
    // nothing wanted.
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t want = num > 0 ? static_cast<uint32_t>(num) : 0;
    int32_t moved = 0;
    const Value in = *state_field(port, STATE_IN_BUFFER);
    if (kind == DIRECT && in.type == T_STRING && index_of(in) < series_of(in)->tail) {
        const Series* ahead = series_of(in);
        const uint32_t left = ahead->tail - index_of(in);
        // With 10 wanted and 4 bytes left ahead, those 4 are moved and the device is asked for 6;
        // with 10 or more left it is not called at all. A read-ahead that is used up goes back to
        // length 0 and index 0 and stays in the port.
        const uint32_t n = left < want ? left : want;
        append_series(s, bytes_at(ahead, index_of(in)), n);
        Value* cell = state_field(port, STATE_IN_BUFFER);
        if (n == left) {
            series_of(*cell)->tail = 0;
            term_series(series_of(*cell));
            set_index(*cell, 0);
        } else {
            set_index(*cell, index_of(*cell) + n);
        }
        moved = static_cast<int32_t>(n);
        if (n == want) return integer_answer(moved);
    }
    const uint32_t start = s->tail;
    int32_t n;
    for (;;) {
        set_state_integer(port, STATE_NUM, static_cast<int32_t>(want - static_cast<uint32_t>(moved)));
        reserve_bytes(s, want - static_cast<uint32_t>(moved));
        Value at = target;
        set_index(at, s->tail);
        Value cells[4] = {port, at, *unset_value, *unset_value};
        const Value answer = *device->handler(cells, CMD_READ);
        n = answer.type == T_INTEGER ? as_integer(answer) : 0;
        if (n == IO_FAILED) raise_io_failure(ERR_READ_ERROR, port);
        const uint32_t flags = port_flags(port);
        if (!(flags & PF_PENDING_CR)) break;
        set_port_flags(port, flags & ~PF_PENDING_CR);
        // A CR LF pair can be split between two reads. With PF_PENDING_CR set, an LF at the start
        // of the new bytes is the second half of a line end and is dropped. If it was the single
        // byte read, n falls to 0, which would look as if no data had come, so the device is asked
        // again.
        if (n <= 0 || *bytes_at(s, start) != '\n') break;
        remove_series(s, start, 1);
        if (--n > 0) break;
    }
    set_state_integer(port, STATE_NUM, num);
    // A negative device answer is passed on only when nothing was moved; after 4 bytes from the
    // read-ahead it gives 4. IO_FAILED does not get this far, as it was raised in the loop.
    return integer_answer(n < 0 && moved == 0 ? n : moved + (n > 0 ? n : 0));
}

}  // namespace

namespace {

// scheme://host:port, or the target for a port without a host.
std::string port_place(const Value& port) {
    std::string name;
    const Value scheme = *port_field(port, PORT_SCHEME);
    if (is_word_type(scheme.type)) {
        const Series* s = symbol_name(word_symbol(scheme));
        name.assign(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
    }
    name += "://";
    const Value host = *port_field(port, PORT_HOST);
    const Value target = *port_field(port, PORT_TARGET);
    const Value& place = is_string_type(host.type) ? host : target;
    if (is_string_type(place.type)) {
        const Series* s = series_of(place);
        name.append(reinterpret_cast<const char*>(bytes_at(s, index_of(place))), units_left(s, index_of(place)));
    } else if (host.type == T_TUPLE) {
        const Series* s = form_value(host);
        name.append(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
    }
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type == T_INTEGER) name += ":" + std::to_string(as_integer(id));
    return name;
}

}  // namespace

void raise_not_open(const Value& port) {
    const std::string name = port_place(port);
    Value arg1, arg2;
    GcHold hold;  // the first text is held by nothing while the second is made
    set_series(arg1, T_STRING, series_id(make_cstr("port")));
    set_series(arg2, T_STRING, series_id(make_bytes(name.data(), static_cast<uint32_t>(name.size()))));
    raise_error_args(ERR_NOT_OPEN, arg1, arg2);
}

void raise_io_failure(int code, const Value& port, const char* reason) {
    const Value target = *port_field(port, PORT_TARGET);
    // Without a reason the target itself goes into the error. The text from port_place is used
    // when there is a reason, which follows in brackets, or when the target is none.
    if (!reason && target.type != T_NONE) raise_error_arg(code, target);
    std::string name = port_place(port);
    if (reason) name += std::string(" (") + reason + ")";
    Value text;
    set_series(text, T_STRING, series_id(make_bytes(name.data(), static_cast<uint32_t>(name.size()))));
    raise_error_arg(code, text);
}

// Refinement cells of an action run by run_port_command with fewer
// arguments read as not given.
void clear_unset_refinements(Value* frame, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; i++)
        if (frame[i].type == T_UNSET) set_none(frame[i]);
}

// Make and to are served first, as their spec is in frame[1]. The checks then run from the port's
// type through field access to the open state, so the cases below can rely on an open port, except
// for the commands allowed_closed lists.
Value* port_type_dispatch(Value* frame, int command) {
    if (command == A_MAKE || command == A_TO) return make_port(frame[1], 0);
    switch (command) {
    case A_INSERT:
    case A_CHANGE: clear_unset_refinements(frame, 2, 6); break;
    case A_COPY: clear_unset_refinements(frame, 1, 3); break;
    case A_REMOVE: clear_unset_refinements(frame, 1, 2); break;
    default: break;
    }
    const Value port = frame[0];
    if (port.type != T_PORT) raise_cannot_use(port.type, command);
    // Fields are reached whatever the state holds, so a script can mend it.
    if (command == A_PATH && !(frame[1].type == T_INTEGER || frame[1].type == T_DECIMAL || frame[1].type == T_LOGIC))
        return object_type_dispatch(frame, A_PATH);
    Value* state = state_cells(port);
    const uint32_t flags = state[STATE_FLAGS].w1;
    const DeviceEntry* device = state_device(state);
    if (!(flags & PF_OPEN) && !allowed_closed(command)) {
        if (device->traits.name_closed) device->traits.name_closed(port, command);
        raise_not_open(port);
    }
    const Kind kind = kind_of(flags);
    if (device->traits.messages_only && kind == DIRECT && reads_an_element(command)) raise_cannot_use(T_PORT, command);
    const int64_t p = index_of(port);
    const int32_t t = command >= CMD_INIT ? 0 : cell_integer(state[STATE_TAIL]);

    switch (command) {
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        // Ports are compared by frame, not by position: two values of one port, at 0 and at 5, are
        // equal, and same as well.
        return frame[1].type == T_PORT && frame_of(frame[1]) == port_frame(port) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return frame[1].type == T_PORT && frame_of(frame[1]) == port_frame(port) ? false_value : true_value;
    case A_HEAD: return answer_port(port, 0);
    case A_TAIL: return answer_port(port, t);
    case A_HEAD_Q: return p == 0 ? true_value : false_value;
    case A_TAIL_Q: return p >= t ? true_value : false_value;
    case A_NEXT: return answer_port(port, p < t ? p + 1 : p);
    case A_BACK: return answer_port(port, p > 0 ? p - 1 : p);
    case A_SKIP: {
        const int64_t n = integer_argument(frame[1], false);
        // Here skipping means reading: a positive count is read through the buffer layer and the
        // port value keeps its position, while a count of 0 or less does nothing.
        if (kind == DIRECT && !(flags & PF_SEEK)) {
            if (n > 0) port_read_buffered(port, state, static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n), A_SKIP);
            return answer_value(port);
        }
        return answer_port(port, clip(p + n, t));
    }
    case A_AT: {
        const int64_t n = integer_argument(frame[1], true);
        // Counts from 1 at the port's own place and has no gap at 0: from position 4, at 1 stays
        // at 4, at 3 gives 6, at 0 gives 4 and at -1 gives 3. The result is held between 0 and the
        // tail.
        return answer_port(port, clip(n <= 0 ? p + n : p + n - 1, t));
    }
    case A_INDEX_Q: return integer_answer(static_cast<int32_t>(p + 1));
    case A_LENGTH_Q: return integer_answer(static_cast<int32_t>(t - p));
    case A_PATH:
    case A_PICK: {
        const int64_t n = integer_argument(frame[1], true);
        // The numbering is that of at, except that 0 picks nothing. A position equal to the tail
        // is refused for a buffered port but still tried on the others, and PF_READ must be set.
        // Where no element is found, pick answers none and a path raises ERR_PAST_END.
        const int64_t at = n <= 0 ? p + n : p + n - 1;
        Value* answer = none_value;
        if (n != 0 && at >= 0 && at <= t && (at != t || kind != BUFFERED) && (flags & PF_READ))
            answer = fetch_element(frame, port, state, kind, at, device);
        if (command == A_PATH && answer->type == T_NONE) raise_error_arg(ERR_PAST_END, port);
        return answer;
    }
    case A_FIRST: case A_SECOND: case A_THIRD: case A_FOURTH: case A_FIFTH:
    case A_SIXTH: case A_SEVENTH: case A_EIGHTH: case A_NINTH: case A_TENTH: case A_LAST: {
        if (p > t || (p == t && kind == BUFFERED)) raise_error_arg(ERR_PAST_END, port);
        // Relies on A_FIRST to A_TENTH being consecutive: third from position 2 is 2 + 2 = 4. Last
        // is t - 1 on a buffered port and position 0 on the others.
        const int64_t at = command == A_LAST ? (kind == BUFFERED ? t - 1 : 0) : p + (command - A_FIRST);
        Value* answer = at < 0 || (at >= t && kind == BUFFERED) ? none_value : fetch_element(frame, port, state, kind, at, device);
        // A direct pass-thru device (a database statement) answers none when it has no more.
        if (answer->type == T_NONE && !(kind == PASS_THRU && (flags & PF_DIRECT))) raise_error_arg(ERR_PAST_END, port);
        return answer;
    }
    case A_FIND:
    case A_SELECT: {
        if (kind == DIRECT) raise_cannot_use(T_PORT, command);
        if (kind == PASS_THRU) return device->handler(frame, command);
        const Value in = content_buffer(port, t);
        Value at = in;
        set_index(at, static_cast<uint32_t>(clip(p, series_of(in)->tail)));
        // A range given as a position in this port is swapped for the same index in the buffer,
        // because the action runs on the buffer and the range has to lie in the same series.
        if (frame[3].type == T_PORT && frame_of(frame[3]) == port_frame(port)) {
            Value range = in;
            set_index(range, index_of(frame[3]));
            frame[3] = range;
        }
        const Value answer = run_on_buffer(frame, command, at);
        // An answer within this same buffer is turned into a position in the port, so the script
        // goes on with the port; none and other values go out as they are.
        if (answer.type == T_NONE || !is_series_type(answer.type) || series_id_of(answer) != series_id_of(in))
            return answer_value(answer);
        refresh_tail(port);
        return answer_port(port, index_of(answer));
    }
    case A_COPY: return copy_command(frame, port, kind, p, t, device);
    case A_INSERT:
    case A_CHANGE: return insert_command(frame, command, port, kind, p, t, device);
    case A_REMOVE:
    case A_CLEAR: return remove_command(frame, command, port, kind, p, t, device);
    case CMD_OPEN: return open_command(frame, port, device);
    case CMD_CLOSE: return close_command(frame, port, device);
    case CMD_UPDATE: return update_command(frame, port, kind, device);
    case CMD_READ: return read_command(frame, port, kind, device);
    case CMD_WRITE: {
        const Value answer = *device->handler(frame, CMD_WRITE);
        if (answer.type == T_INTEGER && as_integer(answer) == IO_FAILED)
            raise_io_failure(ERR_WRITE_ERROR, port);
        return answer_value(answer);
    }
    case CMD_AWAKE: {
        Value* answer = device->handler(frame, CMD_AWAKE);
        return answer->type == T_NONE ? call_port_awake(port) : answer;
    }
    case CMD_GET_MODES: return port_get_modes(frame, port, device);
    case CMD_SET_MODES: return port_set_modes(frame, port, device);
    default: return device->handler(frame, command);
    }
}
