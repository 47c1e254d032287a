// Port buffers. A buffered port holds its whole content in `inBuffer`; a
// direct port keeps a read-ahead there whose value's position is the first
// unconsumed byte. Text read ahead is converted as it arrives (CR LF and a
// lone CR become LF, carried across reads by the pending-CR flag), so lines
// are cut at LF alone.
#include "host/ports/buffers.h"

#include <algorithm>
#include <cstring>

#include "host/ports/device.h"
#include "host/ports/port.h"
#include "runtime/line_ends.h"
#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t LARGEST_CHUNK = 1u << 26;
constexpr uint32_t LARGEST_HINT = 1u << 28;  // a length a peer announced is believed up to this
constexpr uint32_t DEFAULT_READ_CHUNK = 1u << 16;

Value string_value(Series* s, uint8_t type = T_STRING, uint32_t index = 0) {
    Value v;
    set_series(v, type, series_id(s), index);
    return v;
}

// What a read asks the device for at a time: the port's buffer size when
// the script set one, else a size that keeps system calls few.
uint32_t read_chunk(const Value& port) {
    const Value* size = port_field(port, PORT_BUFFER_SIZE);
    return size->type == T_INTEGER ? port_buffer_size(port) : DEFAULT_READ_CHUNK;
}

// The read-ahead of a direct port among its state cells, made on first use.
Value* read_ahead(const Value& port, Value* state) {
    Value* in = &state[STATE_IN_BUFFER];
    if (in->type != T_STRING) {
        *in = string_value(make_series(read_chunk(port) + 1, 1));
    } else if (index_of(*in) > series_of(*in)->tail) {
        raise_invalid_spec(*in);
    }
    return in;
}

void consume(Value* in, uint32_t n) {
    Series* s = series_of(*in);
    const uint32_t pos = index_of(*in) + n;
    if (pos >= s->tail) {
        s->tail = 0;
        term_series(s);
        set_index(*in, 0);
    } else {
        set_index(*in, pos);
    }
}

// Converts bytes [from, tail) of the read-ahead as they arrived.
void convert_arrived(const Value& port, Series* s, uint32_t from) {
    uint32_t flags = port_flags(port);
    uint8_t* b = bytes_at(s, 0);
    if (flags & PF_WITH) {
        const Value with = *state_field(port, STATE_WITH);
        if (!is_string_type(with.type)) return;
        const Series* w = series_of(with);
        const uint32_t n = units_left(w, index_of(with));
        if (n == 0) return;
        const uint32_t start = from >= n - 1 ? from - (n - 1) : 0;
        s->tail = start + convert_custom_line_ends(b + start, s->tail - start, bytes_at(w, index_of(with)), n);
        term_series(s);
        return;
    }
    bool pending = flags & PF_PENDING_CR;
    uint32_t start = from;
    if (!pending) {
        // Text without CR, the usual case, stays as it came.
        const void* cr = std::memchr(b + from, '\r', s->tail - from);
        if (!cr) return;
        start = static_cast<uint32_t>(static_cast<const uint8_t*>(cr) - b);
    }
    uint32_t out = start;
    for (uint32_t i = start; i < s->tail; i++) {
        const uint8_t c = b[i];
        if (pending) {
            pending = false;
            if (c == '\n') continue;
        }
        if (c == '\r') {
            b[out++] = '\n';
            pending = true;
        } else {
            b[out++] = c;
        }
    }
    s->tail = out;
    term_series(s);
    flags = pending ? flags | PF_PENDING_CR : flags & ~PF_PENDING_CR;
    set_port_flags(port, flags);
}

uint32_t free_room(const Series* s) { return s->rest > s->tail + 1 ? s->rest - s->tail - 1 : 0; }

// The room a device read fills: the free room, at least a chunk; the data
// doubles when less is left, so a large read moves it a few times at most.
uint32_t read_room(Series* s, uint32_t chunk) {
    if (free_room(s) < chunk) reserve_bytes(s, s->tail > chunk ? s->tail - 1 : chunk);
    const uint32_t room = free_room(s);
    return room < LARGEST_CHUNK ? room : LARGEST_CHUNK;
}

// The elements a part read gained from bytes that just arrived: bytes for
// binary, characters once CR LF is one, or line ends for lines. A CR LF
// split across reads is carried in cr_before.
int64_t elements_arrived(uint32_t flags, const uint8_t* b, uint32_t n, bool& cr_before) {
    if (flags & PF_BINARY) return n;
    int64_t count = 0;
    const bool lines = flags & PF_LINES;
    for (uint32_t i = 0; i < n; i++) {
        const bool pair = cr_before && b[i] == '\n';
        cr_before = b[i] == '\r';
        if (pair) continue;
        if (!lines || b[i] == '\n' || b[i] == '\r') count++;
    }
    return count;
}

Value text_of(const Value& port, Series* s) {
    return string_value(s, has_flag(port, PF_BINARY) ? T_BINARY : T_STRING);
}

// Answers of a read that found nothing: none once the data has ended.
Value* empty_answer(const Value& port, Series* s, uint8_t type) {
    if (s->tail == 0 && has_flag(port, PF_AT_END)) return none_value;
    return answer_value(string_value(s, type));
}

}  // namespace

// ---- line ends ---------------------------------------------------------------

uint32_t convert_custom_line_ends(uint8_t* b, uint32_t length, const uint8_t* eol, uint32_t n) {
    if (n == 0) return length;
    uint32_t out = 0;
    for (uint32_t i = 0; i < length;) {
        if (b[i] == eol[0] && i + n <= length && std::memcmp(b + i + 1, eol + 1, n - 1) == 0) {
            b[out++] = '\n';
            i += n;
        } else {
            b[out++] = b[i++];
        }
    }
    b[out] = 0;
    return out;
}

Series* split_lines(const Series* text, uint32_t from) {
    GcHold hold;
    Series* block = make_block(nullptr, 0);
    uint32_t i = from;
    while (i < text->tail) {
        const uint8_t* start = bytes_at(text, i);
        const void* lf = std::memchr(start, '\n', text->tail - i);
        const uint32_t n = lf ? static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - start) : text->tail - i;
        append_value(block, string_value(make_bytes(bytes_at(text, i), n)));
        i += n + 1;
    }
    return block;
}

// ---- device reads and writes -------------------------------------------------

bool with_is_lf(const Value& port) {
    const Value with = *state_field(port, STATE_WITH);
    if (!is_string_type(with.type)) return false;
    const Series* w = series_of(with);
    return units_left(w, index_of(with)) == 1 && *bytes_at(w, index_of(with)) == '\n';
}

void reserve_bytes(Series* s, uint32_t n) { reserve_room(s, n); }

int32_t device_read(const Value& port, Series* target, uint32_t count) {
    reserve_bytes(target, count);
    set_state_integer(port, STATE_NUM, static_cast<int32_t>(count));
    const Value series = string_value(target, T_STRING, target->tail);
    const Value answer = *run_device_command(port, CMD_READ, &series);
    const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
    if (n == IO_FAILED) raise_io_failure(ERR_READ_ERROR, port);
    return n;
}

int32_t device_write(const Value& port, Series* source, uint32_t index, uint32_t count) {
    set_state_integer(port, STATE_NUM, static_cast<int32_t>(count));
    const Value series = string_value(source, T_STRING, index);
    const Value answer = *run_device_command(port, CMD_WRITE, &series);
    const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
    if (n == IO_FAILED) raise_io_failure(ERR_WRITE_ERROR, port);
    return n;
}

// ---- buffered ports ----------------------------------------------------------

namespace {

// A text port read whole by lines: its lines are cut as the text arrives, so
// only the lines and one part of the text are held at a time, never the
// whole text beside its lines.
constexpr uint32_t LINES_READ_CHUNK = 1u << 20;

void fill_lines(const Value& port) {
    const uint32_t depth = protect_depth();
    Series* lines = make_block(nullptr, 0);
    save_series(lines);
    const Value* size = port_field(port, PORT_BUFFER_SIZE);
    const uint32_t chunk = size->type == T_INTEGER ? read_chunk(port) : LINES_READ_CHUNK;
    Series* in = make_series(chunk + 1, 1);
    *state_field(port, STATE_IN_BUFFER) = string_value(in);
    bool more = true;
    while (more) {
        // The unconverted bytes and the start of an unfinished line stay at
        // the front; the room after them gets at least a chunk.
        more = device_read(port, in, read_room(in, chunk)) > 0;
        uint32_t used = 0;
        uint8_t* b = bytes_at(in, 0);
        const uint32_t length = in->tail;
        const uint32_t text = normalize_line_ends_part(b, length, more, used);
        uint32_t start = 0;
        while (const void* lf = text > start ? std::memchr(b + start, '\n', text - start) : nullptr) {
            const auto end = static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - b);
            append_value(lines, string_value(make_bytes(b + start, end - start)));
            b = bytes_at(in, 0);
            start = end + 1;
        }
        if (!more && start < text) {
            append_value(lines, string_value(make_bytes(b + start, text - start)));
            start = text;
        }
        // What is left: the unfinished line (converted, without CR or LF, so
        // converting it again changes nothing) and the bytes not converted.
        b = bytes_at(in, 0);
        std::memmove(b, b + start, text - start);
        std::memmove(b + (text - start), b + used, length - used);
        in->tail = text - start + length - used;
    }
    in->tail = 0;
    term_series(in);
    *state_field(port, STATE_IN_BUFFER) = string_value(lines, T_BLOCK);
    set_state_integer(port, STATE_TAIL, static_cast<int32_t>(lines->tail));
    restore_protect_depth(depth);
}

}  // namespace

void port_fill_buffer(const Value& port) {
    const uint32_t flags = port_flags(port);
    if ((flags & PF_LINES) && !(flags & (PF_BINARY | PF_PART | PF_WITH)) && has_flag(port, PF_READ)) {
        fill_lines(port);
        return;
    }
    // A read of a part stops once it holds that many elements, so a device
    // without an end (a FIFO, a random source) answers and a huge file is
    // never read whole. Elements are bytes, characters after line-end
    // conversion, or lines.
    const int64_t limit = flags & PF_PART ? std::max(state_integer(port, STATE_NUM), 0) : -1;
    const uint32_t chunk = read_chunk(port);
    const Value* size = port_field(port, PORT_SIZE);
    uint32_t known = size->type == T_INTEGER && as_integer(*size) > 0 ? static_cast<uint32_t>(as_integer(*size)) : 0;
    // A device that knows the length to come without making it the port's
    // size (a response's announced length) leaves it in the tail, which the
    // fill sets afterwards; it only sizes the buffer.
    if (known == 0) {
        const Value* hint = state_field(port, STATE_TAIL);
        if (hint->type == T_INTEGER && as_integer(*hint) > 0)
            known = static_cast<uint32_t>(as_integer(*hint)) < LARGEST_HINT ? static_cast<uint32_t>(as_integer(*hint)) : LARGEST_HINT;
    }
    if (limit >= 0) known = static_cast<uint32_t>(std::min<int64_t>(known, flags & PF_LINES ? chunk : limit));
    Series* in = make_series(known + 1, 1);
    *state_field(port, STATE_IN_BUFFER) = string_value(in);
    if (!has_flag(port, PF_READ)) {
        set_state_integer(port, STATE_TAIL, 0);
        return;
    }
    uint32_t want = known ? known : chunk;
    if (limit >= 0 && !(flags & PF_LINES) && want > limit) want = static_cast<uint32_t>(limit);
    int64_t held = 0;
    uint32_t counted = 0;
    bool cr_before = false;
    while (limit != 0) {
        if (limit < 0) {
            // A size that was right is read in one request and its end in the
            // room left; content beyond it fills free room that doubles.
            const uint32_t left = free_room(in);
            want = known && left > 0 && uint64_t{in->tail} + left >= known ? left : read_room(in, chunk);
        }
        if (device_read(port, in, want) <= 0) break;
        if (limit < 0) continue;
        held += elements_arrived(flags, bytes_at(in, counted), in->tail - counted, cr_before);
        counted = in->tail;
        if (held >= limit) break;
        want = flags & PF_LINES ? chunk : static_cast<uint32_t>(limit - held);
    }
    Value content;
    if (flags & PF_BINARY) {
        content = string_value(in, T_BINARY);
    } else {
        const Value with = *state_field(port, STATE_WITH);
        if ((flags & PF_WITH) && is_string_type(with.type)) {
            const Series* w = series_of(with);
            in->tail = convert_custom_line_ends(bytes_at(in, 0), in->tail, bytes_at(w, index_of(with)),
                                                units_left(w, index_of(with)));
        } else {
            in->tail = normalize_line_ends(bytes_at(in, 0), in->tail);
        }
        content = string_value(in);
        // The text may still be held by what the device was handed: the
        // collector frees it, not this.
        if (flags & PF_LINES) content = string_value(split_lines(in, 0), T_BLOCK);
    }
    *state_field(port, STATE_IN_BUFFER) = content;
    set_state_integer(port, STATE_TAIL, static_cast<int32_t>(series_of(content)->tail));
}

// ---- direct ports: reading -----------------------------------------------------

// Out of line: it runs once a fill, and the line fetch it serves stays small.
[[gnu::noinline]] bool port_read_line(const Value& port, int32_t count) {
    for (;;) {
        Value* state = state_cells(port);
        uint32_t flags = state[STATE_FLAGS].w1;
        if (flags & PF_AT_END) return true;
        Value* in = read_ahead(port, state);
        Series* s = series_of(*in);
        const uint32_t pos = index_of(*in);
        const uint32_t left = s->tail - pos;
        if (left && std::memchr(bytes_at(s, pos), '\n', left)) return false;
        if (flags & PF_LAST_READ_EMPTY) {
            set_integer(state[STATE_FLAGS], static_cast<int32_t>(flags & ~PF_LAST_READ_EMPTY));
            return true;
        }
        if (count > 0 && left >= static_cast<uint32_t>(count)) return false;
        // The consumed bytes leave before more are read, once per fill.
        if (pos > 0) {
            remove_series(s, 0, pos);
            set_index(*in, 0);
        }
        const uint32_t chunk = read_chunk(port);
        if (s->rest - s->tail - 1 < chunk) reserve_bytes(s, s->tail > chunk ? s->tail : chunk);
        const uint32_t old = s->tail;
        const int32_t n = device_read(port, s, static_cast<uint32_t>(s->rest - s->tail - 1));
        if (n > 0) convert_arrived(port, s, old);
        flags = port_flags(port);
        if (n < 1) flags |= PF_LAST_READ_EMPTY;
        if (n == 0) flags |= PF_AT_END;
        set_port_flags(port, flags);
    }
}

namespace {

// The next line of a direct port read by lines into `line`; false once the
// data has ended. The read-ahead is scanned once per line and the line made
// at its size straight from it; the device is asked only when no whole line
// is held, and the state fetched again after it. `done` carries the device's
// end from one line of a command to the next. Inline in pick's fetch, a
// script's read loop, which pays no call for it.
[[gnu::always_inline]] inline bool next_line(const Value& port, Value*& state, Value& line, bool& done) {
    for (;;) {
        Value* in = read_ahead(port, state);
        Series* s = series_of(*in);
        const uint32_t pos = index_of(*in);
        const uint32_t left = s->tail - pos;
        const uint8_t* at = bytes_at(s, pos);
        const void* lf = left ? std::memchr(at, '\n', left) : nullptr;
        if (lf || done) {
            if (left == 0) return false;
            const uint32_t n = lf ? static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - at) : left;
            set_series(line, T_STRING, series_id(make_bytes(at, n)));
            consume(in, lf ? n + 1 : n);
            return true;
        }
        done = port_read_line(port, -1);
        state = state_cells(port);
    }
}

}  // namespace

Value* port_pick_line(const Value& port, Value* state) {
    Value line;
    bool done = false;
    return next_line(port, state, line, done) ? answer_value(line) : none_value;
}

Value* port_read_buffered(const Value& port, Value* state, int32_t count, int command) {
    const uint32_t depth = protect_depth();
    // The state is fetched again after each device read, which may run script.
    const uint32_t flags = state[STATE_FLAGS].w1;
    read_ahead(port, state);
    const bool fetch = command == A_PICK;
    const bool skip = command == A_SKIP;
    if (flags & (PF_BINARY | PF_SEEK)) {
        const uint32_t chunk = read_chunk(port);
        Series* target = make_series((count > 0 ? static_cast<uint32_t>(count) : chunk) + 1, 1);
        save_series(target);
        int32_t last = 1;
        uint32_t total = 0;
        while (count != 0) {
            uint32_t want = count > 0 ? static_cast<uint32_t>(count) : read_room(target, chunk);
            if (want > LARGEST_CHUNK) want = LARGEST_CHUNK;
            set_state_integer(port, STATE_NUM, static_cast<int32_t>(want));
            reserve_bytes(target, want);
            const Value into = string_value(target, T_BINARY, target->tail);
            const Value answer = *run_port_command(port, CMD_READ, &into);
            last = answer.type == T_INTEGER ? as_integer(answer) : 0;
            if (last < 1) break;
            total += static_cast<uint32_t>(last);
            if (skip) target->tail = 0;
            if (count > 0 && (count -= last) <= 0) break;
        }
        restore_protect_depth(depth);
        if (skip) return none_value;
        if (total == 0 && last == 0) return none_value;
        if (fetch) {
            if (target->tail == 0) return none_value;
            Value v;
            if (flags & PF_BINARY)
                set_integer(v, *bytes_at(target, 0));
            else
                set_char(v, *bytes_at(target, 0));
            return answer_value(v);
        }
        return answer_value(text_of(port, target));
    }

    bool done = false;
    if (!(flags & PF_LINES)) {
        Series* text = fetch || skip ? nullptr : make_series(count > 0 ? static_cast<uint32_t>(count) + 1 : 64, 1);
        if (text) save_series(text);
        while (count != 0) {
            if (!done) {
                done = port_read_line(port, count);
                state = state_cells(port);
            }
            Value* in = &state[STATE_IN_BUFFER];
            const Series* s = series_of(*in);
            const uint32_t pos = index_of(*in);
            const uint32_t left = s->tail - pos;
            if (left == 0) {
                if (done) break;
                continue;
            }
            if (fetch) {
                Value c;
                set_char(c, *bytes_at(s, pos));
                consume(in, 1);
                restore_protect_depth(depth);
                return answer_value(c);
            }
            uint32_t n = left;
            if (count > 0) {
                // Counted reads stop at a line end, so what follows it is read fresh.
                const void* lf = std::memchr(bytes_at(s, pos), '\n', left);
                if (lf) n = static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - bytes_at(s, pos)) + 1;
                if (n > static_cast<uint32_t>(count)) n = static_cast<uint32_t>(count);
                count -= static_cast<int32_t>(n);
            }
            if (text) append_series(text, bytes_at(s, pos), n);
            consume(in, n);
        }
        restore_protect_depth(depth);
        if (!text) return none_value;
        return empty_answer(port, text, T_STRING);
    }

    Series* lines = fetch || skip ? nullptr : make_block(nullptr, 0);
    if (lines) save_series(lines);
    Value line;
    for (; count != 0 && next_line(port, state, line, done); count -= count > 0) {
        if (fetch) {
            restore_protect_depth(depth);
            return answer_value(line);
        }
        if (lines) append_value(lines, line);
    }
    restore_protect_depth(depth);
    if (!lines) return none_value;
    return empty_answer(port, lines, T_BLOCK);
}

// ---- writing -----------------------------------------------------------------

namespace {

Series* staging(const Value& port) {
    Value* out = state_field(port, STATE_OUT_BUFFER);
    if (out->type != T_STRING) {
        const Value fresh = string_value(make_series(port_buffer_size(port) + 1, 1));
        out = state_field(port, STATE_OUT_BUFFER);
        *out = fresh;
    }
    return series_of(*out);
}

void flush_staging(const Value& port, Series* out) {
    if (out->tail == 0) return;
    const uint32_t n = out->tail;
    device_write(port, out, 0, n);
    out->tail = 0;
}

void port_write_buffered(const Value& port, Series* out, const uint8_t* bytes, uint32_t n) {
    const uint32_t room = port_buffer_size(port);
    while (n > 0) {
        const uint32_t fit = room - out->tail < n ? room - out->tail : n;
        reserve_bytes(out, fit);
        std::memcpy(bytes_at(out, out->tail), bytes, fit);
        out->tail += fit;
        bytes += fit;
        n -= fit;
        if (out->tail >= room) flush_staging(port, out);
    }
}

void port_write_text(const Value& port, Series* out, const Value& text) {
    if (!is_string_type(text.type)) raise_error_arg(ERR_BLOCK_LINES, text);
    const Value with = *state_field(port, STATE_WITH);
    const Series* w = is_string_type(with.type) ? series_of(with) : nullptr;
    const uint32_t wn = w ? units_left(w, index_of(with)) : 0;
    const uint8_t* eol = w ? bytes_at(w, index_of(with)) : nullptr;
    const Series* s = series_of(text);
    uint32_t i = index_of(text);
    while (i < s->tail) {
        const uint8_t* start = bytes_at(s, i);
        const void* lf = std::memchr(start, '\n', s->tail - i);
        const uint32_t n = lf ? static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - start) : s->tail - i;
        port_write_buffered(port, out, start, n);
        i += n;
        if (lf) {
            port_write_buffered(port, out, eol, wn);
            i++;
        }
    }
}


void write_eol(const Value& port, Series* out) {
    const Value with = *state_field(port, STATE_WITH);
    if (!is_string_type(with.type)) return;
    const Series* w = series_of(with);
    port_write_buffered(port, out, bytes_at(w, index_of(with)), units_left(w, index_of(with)));
}

}  // namespace

void port_write_lines(const Value& port, const Value& value) {
    const uint32_t flags = port_flags(port);
    if (!(flags & (PF_WRITE | PF_APPEND))) return;
    const uint32_t depth = protect_depth();
    save_value(value);
    Series* out = staging(port);
    out->tail = 0;
    if (!(flags & PF_LINES)) {
        if (is_series_type(value.type) && !is_block_type(value.type) && ((flags & PF_BINARY) || with_is_lf(port))) {
            Series* s = series_of(value);
            const uint32_t n = units_left(s, index_of(value));
            if (n) device_write(port, s, index_of(value), n);
        } else {
            port_write_text(port, out, value);
        }
    } else if (is_block_type(value.type)) {
        const Series* block = series_of(value);
        for (uint32_t i = index_of(value); i < block->tail; i++) {
            port_write_text(port, out, *block_at(block, i));
            write_eol(port, out);
        }
    } else {
        port_write_text(port, out, value);
        write_eol(port, out);
    }
    flush_staging(port, out);
    restore_protect_depth(depth);
}

Value* call_port_awake(const Value& port) {
    const Value awake = *port_field(port, PORT_AWAKE);
    if (awake.type == T_BLOCK) return do_block(series_of(awake), index_of(awake));
    if (awake.type != T_FUNCTION) return none_value;
    // Exactly one argument before the first refinement.
    const Series* spec = frame_words(func_frame(awake));
    uint32_t args = 0;
    for (uint32_t i = 0; i < spec->tail && block_at(spec, i)->type != T_REFINEMENT; i++) args++;
    if (args != 1) return none_value;
    const Value* arg = &port;
    return apply_function(awake, &arg, 1);
}
