/*
 * Moves bytes between a port's locals object and the series a caller hands in. init_stream_locals
 * has to run first, because it stores the object whose fields locals_field looks up. stream_read
 * copies out of one such field and advances the index kept there, so a later read continues where
 * the last one stopped. The port state's num limits both directions, and counts come back through
 * one shared integer cell.
 */
#include "host/ports/stream_locals.h"

#include <cstring>

#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t SMALL_BUFFER = 256;

}  // namespace

// The result points into the frame itself, so set_index on it moves the stored read position.
Value* locals_field(const Value& port, uint32_t n) {
    const Value locals = *port_field(port, PORT_LOCALS);
    if (locals.type != T_OBJECT) raise_invalid_spec(locals);
    Series* values = frame_values(frame_of(locals));
    if (n >= values->tail) raise_invalid_spec(locals);
    return block_at(values, n);
}

void init_stream_locals(const Value& port, const Value& spec, const char* prototype) {
    if (spec.type == T_URL) raise_invalid_spec(spec);
    set_none(*port_field(port, PORT_HOST));
    const Value* proto = object_field(*system_field(SYS_STANDARD), prototype);
    if (!proto || proto->type != T_OBJECT) raise_invalid_spec(spec);
    const Value locals = *make_object(nullptr, frame_of(*proto), 0, OBJECT_EVALUATE);
    *port_field(port, PORT_LOCALS) = locals;
}

uint32_t stream_write_count(const Value& port, const Value& data) {
    if (!is_series_type(data.type) || is_block_type(data.type)) raise_invalid_arg(data);
    const uint32_t left = units_left(series_of(data), index_of(data));
    const int32_t num = state_integer(port, STATE_NUM);
    // The sign is tested before the cast, as -1 would turn into 4294967295 and select the whole
    // data. stream_read instead takes a negative num as no limit.
    return num < 0 ? 0 : static_cast<uint32_t>(num) < left ? static_cast<uint32_t>(num) : left;
}

Value* stream_count_answer(int64_t n) {
    set_integer(*integer_result, static_cast<int32_t>(n));
    return integer_result;
}

Value* stream_read(const Value& port, const Value& target, uint32_t buffer_field, bool reset) {
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    Value* cell = locals_field(port, buffer_field);
    if (!is_series_type(cell->type) || is_block_type(cell->type)) raise_invalid_spec(*cell);
    Series* from = series_of(*cell);
    // An index beyond the tail is pulled back to it; otherwise the unsigned tail - at below would
    // wrap.
    const uint32_t at = index_of(*cell) < from->tail ? index_of(*cell) : from->tail;
    Series* to = series_of(target);
    const int32_t num = state_integer(port, STATE_NUM);
    uint32_t n = from->tail - at;
    if (num >= 0 && static_cast<uint32_t>(num) < n) n = static_cast<uint32_t>(num);
    // One unit stays free for the terminator. Signed 64-bit arithmetic lets a full target come out
    // as -1, which becomes a count of 0.
    const int64_t room = int64_t{to->rest} - to->tail - 1;
    if (room < n) n = room > 0 ? static_cast<uint32_t>(room) : 0;
    std::memcpy(bytes_at(to, to->tail), bytes_at(from, at), n);
    to->tail += n;
    term_series(to);
    set_index(*cell, at + n);
    if (reset && at + n >= from->tail) {
        if (from->rest > SMALL_BUFFER + 1) {
            set_series(*locals_field(port, buffer_field), cell->type, series_id(make_series(SMALL_BUFFER + 1, 1)));
        } else {
            from->tail = 0;
            term_series(from);
            set_index(*cell, 0);
        }
    }
    return stream_count_answer(n);
}
