// The compress port over a zlib stream kept in the host handle table. With
// the packed algorithm (vanto) the output carries the 4-byte length trailer
// of `compress`; when inflating it, the last four bytes seen are held back
// from zlib and checked against the length at update.
#include "host/devices/compress.h"

#include <zlib.h>

#include <cstring>

#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "host/ports/stream_locals.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

enum CompressLocals : uint32_t { LOCAL_DO_COMPRESS = 1, LOCAL_STATE, LOCAL_OUTBUF, LOCAL_INBUF, LOCAL_ALGORITHM, LOCAL_LENGTH };
enum Algorithm : int32_t { ALGORITHM_PACKED = 0, ALGORITHM_DEFLATE = 1 };
constexpr uint32_t TRAILER = 4;
constexpr uint32_t STEP_AREA = 4096;

struct ZStream {
    z_stream z{};
    bool compressing = false;
    bool ended = false;  // inflate reached the end of the stream
    uint32_t produced = 0;  // bytes inflated, modulo 2^32 as the trailer counts them
};

void release_stream(void* p) {
    auto* s = static_cast<ZStream*>(p);
    if (s->compressing)
        deflateEnd(&s->z);
    else
        inflateEnd(&s->z);
    delete s;
}

ZStream* stream_of(const Value& port) {
    auto* s = static_cast<ZStream*>(host_handle(port, *locals_field(port, LOCAL_STATE), HANDLE_ZSTREAM));
    if (!s) raise_invalid_spec(*locals_field(port, LOCAL_STATE));
    return s;
}

Series* byte_field(const Value& port, uint32_t field) {
    const Value v = *locals_field(port, field);
    if (!is_series_type(v.type) || is_block_type(v.type)) raise_invalid_spec(v);
    return series_of(v);
}

int32_t algorithm_of(const Value& port) {
    const Value a = *locals_field(port, LOCAL_ALGORITHM);
    if (a.type != T_INTEGER || (as_integer(a) != ALGORITHM_PACKED && as_integer(a) != ALGORITHM_DEFLATE))
        raise_invalid_spec(a);
    return as_integer(a);
}

[[noreturn]] void bad_press(int code) {
    Value v;
    set_integer(v, code);
    raise_error_arg(ERR_BAD_PRESS, v);
}

// Runs zlib over the data; output goes through a fixed area into inbuf.
void compress_port_step(const Value& port, ZStream& s, const uint8_t* data, uint32_t length, bool finish) {
    uint8_t area[STEP_AREA];
    s.z.next_in = const_cast<Bytef*>(data);
    s.z.avail_in = length;
    for (;;) {
        s.z.next_out = area;
        s.z.avail_out = STEP_AREA;
        int r;
        if (s.compressing) {
            r = deflate(&s.z, finish ? Z_FINISH : Z_NO_FLUSH);
        } else {
            r = s.ended ? Z_STREAM_END : inflate(&s.z, Z_NO_FLUSH);
        }
        const uint32_t made = STEP_AREA - s.z.avail_out;
        if (made) {
            append_series(byte_field(port, LOCAL_INBUF), area, made);
            s.produced += made;
        }
        if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) raise_error(ERR_NO_MEMORY);
        if (s.compressing) {
            if (finish ? r == Z_STREAM_END : s.z.avail_in == 0 && s.z.avail_out != 0) break;
        } else {
            if (r == Z_STREAM_END) {
                s.ended = true;
                // Bytes past the end of the stream are no compressed data.
                if (s.z.avail_in) bad_press(Z_DATA_ERROR);
                break;
            }
            if (s.z.avail_in == 0 && s.z.avail_out != 0) break;
            if (r == Z_BUF_ERROR && s.z.avail_out != 0) raise_error(ERR_NO_MEMORY);
        }
    }
}

Value* init_command(const Value& port, const Value& spec) {
    const Value direction = *port_field(port, PORT_DIRECTION);
    bool compressing;
    if (is_word_type(direction.type) && symbol_is(word_symbol(direction), "compress"))
        compressing = true;
    else if (is_word_type(direction.type) && symbol_is(word_symbol(direction), "decompress"))
        compressing = false;
    else
        raise_invalid_spec(spec);
    int32_t algorithm = ALGORITHM_PACKED;
    const Value a = *port_field(port, PORT_ALGORITHM);
    if (is_word_type(a.type)) {
        if (symbol_is(word_symbol(a), "deflate"))
            algorithm = ALGORITHM_DEFLATE;
        else if (!symbol_is(word_symbol(a), "vanto"))
            raise_invalid_spec(spec);
    }
    init_stream_locals(port, spec, "compress");
    set_logic(*locals_field(port, LOCAL_DO_COMPRESS), compressing);
    if (compressing)
        set_none(*locals_field(port, LOCAL_OUTBUF));
    else
        set_series(*locals_field(port, LOCAL_OUTBUF), T_BINARY, series_id(make_series(TRAILER + 1, 1)));
    set_none(*locals_field(port, LOCAL_STATE));
    set_series(*locals_field(port, LOCAL_INBUF), T_BINARY, series_id(make_series(257, 1)));
    set_integer(*locals_field(port, LOCAL_LENGTH), 0);
    set_integer(*locals_field(port, LOCAL_ALGORITHM), algorithm);
    return answer_value(port);
}

Value* open_command(const Value& port) {
    const bool compressing = is_truthy(*locals_field(port, LOCAL_DO_COMPRESS));
    auto* s = new ZStream;
    s->compressing = compressing;
    const int r = compressing ? deflateInit(&s->z, Z_DEFAULT_COMPRESSION) : inflateInit(&s->z);
    if (r != Z_OK) {
        delete s;
        raise_error(ERR_NO_MEMORY);
    }
    set_integer(*locals_field(port, LOCAL_STATE),
                static_cast<int32_t>(open_host_handle(port, HANDLE_ZSTREAM, s, release_stream)));
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_BINARY);
    set_state_integer(port, STATE_TAIL, 0);
    return none_value;
}

Value* write_command(const Value& port, const Value& data) {
    ZStream& s = *stream_of(port);
    const uint32_t n = stream_write_count(port, data);
    const uint8_t* bytes = bytes_at(series_of(data), index_of(data));
    if (s.compressing) {
        compress_port_step(port, s, bytes, n, false);
        Value* length = locals_field(port, LOCAL_LENGTH);
        set_integer(*length, static_cast<int32_t>(static_cast<uint32_t>(as_integer(*length)) + n));
        return stream_count_answer(n);
    }
    if (algorithm_of(port) == ALGORITHM_DEFLATE) {
        compress_port_step(port, s, bytes, n, false);
        return stream_count_answer(n);
    }
    // The trailer is the last four bytes of the whole stream: what could be it stays held.
    Series* held = byte_field(port, LOCAL_OUTBUF);
    if (held->tail > TRAILER) raise_invalid_spec(*locals_field(port, LOCAL_OUTBUF));
    if (held->tail + n <= TRAILER) {
        append_series(held, bytes, n);
        return stream_count_answer(n);
    }
    const uint32_t from_held = held->tail + n - TRAILER < held->tail ? held->tail + n - TRAILER : held->tail;
    uint8_t keep[TRAILER];
    if (from_held) compress_port_step(port, s, bytes_at(held, 0), from_held, false);
    const uint32_t from_data = n - (TRAILER - (held->tail - from_held));
    uint32_t k = 0;
    for (uint32_t i = from_held; i < held->tail; i++) keep[k++] = *bytes_at(held, i);
    compress_port_step(port, s, bytes, from_data, false);
    for (uint32_t i = from_data; i < n; i++) keep[k++] = bytes[i];
    held = byte_field(port, LOCAL_OUTBUF);
    held->tail = 0;
    append_series(held, keep, k);
    return stream_count_answer(n);
}

Value* update_command(const Value& port) {
    ZStream& s = *stream_of(port);
    const int32_t algorithm = algorithm_of(port);
    if (s.compressing) {
        compress_port_step(port, s, nullptr, 0, true);
        if (algorithm == ALGORITHM_PACKED) {
            const auto length = static_cast<uint32_t>(as_integer(*locals_field(port, LOCAL_LENGTH)));
            const uint8_t trailer[TRAILER] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
            append_series(byte_field(port, LOCAL_INBUF), trailer, TRAILER);
        }
        return none_value;
    }
    // A stream that stopped early, or whose trailer counts other than what came out, is refused.
    if (!s.ended) bad_press(Z_BUF_ERROR);
    if (algorithm == ALGORITHM_PACKED) {
        const Series* held = byte_field(port, LOCAL_OUTBUF);
        if (held->tail != TRAILER) bad_press(Z_DATA_ERROR);
        const uint8_t* t = bytes_at(held, 0);
        const uint32_t length = t[0] | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
        if (length != s.produced) bad_press(Z_DATA_ERROR);
    }
    return none_value;
}

Value* close_command(const Value& port) {
    Value* state = locals_field(port, LOCAL_STATE);
    if (state->type == T_INTEGER) {
        stream_of(port);
        close_host_handle(static_cast<uint32_t>(as_integer(*state)));
    }
    set_none(*locals_field(port, LOCAL_STATE));
    return none_value;
}

}  // namespace

Value* compress_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case CMD_WRITE: return write_command(port, frame[1]);
    case CMD_UPDATE: return update_command(port);
    case CMD_READ: return stream_read(port, frame[1], LOCAL_INBUF, true);
    case CMD_CLOSE: return close_command(port);
    default: raise_cannot_use(T_PORT, command);
    }
}
