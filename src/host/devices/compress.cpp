// The compress port over a zlib stream kept in the host handle table. With
// the packed algorithm (vanto) the output carries the 4-byte length trailer
// of `compress`; when inflating it, the last four bytes seen are held back
// from zlib and checked against the length at update.
#include "host/devices/compress.h"

#include "host/devices/press_stream.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "host/ports/stream_locals.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Places in the port's locals, counted from 1, so LOCAL_STATE is 2 here and LOCAL_INBUF is 4. They
// differ from the checksum port's.
enum CompressLocals : uint32_t { LOCAL_DO_COMPRESS = 1, LOCAL_STATE, LOCAL_OUTBUF, LOCAL_INBUF, LOCAL_ALGORITHM, LOCAL_LENGTH };
enum Algorithm : int32_t { ALGORITHM_PACKED = 0, ALGORITHM_DEFLATE = 1 };

// The handle table calls this with the stream it owns; press_close must come before the delete,
// while the stream still exists.
void release_stream(void* p) {
    auto* s = static_cast<PressStream*>(p);
    press_close(*s);
    delete s;
}

PressStream* stream_of(const Value& port) {
    auto* s = static_cast<PressStream*>(host_handle(port, *locals_field(port, LOCAL_STATE), HANDLE_ZSTREAM));
    if (!s) raise_invalid_spec(*locals_field(port, LOCAL_STATE));
    return s;
}

// The sink that press_write and press_finish hand their output to, with the port passed as an
// untyped pointer. Output is appended, so the results of several writes gather in the buffer. The
// buffer is fetched and checked at each call because it lives in the port's locals.
void put_inbuf(void* port, const uint8_t* bytes, uint32_t n) {
    const Value inbuf = *locals_field(*static_cast<const Value*>(port), LOCAL_INBUF);
    if (!is_series_type(inbuf.type) || is_block_type(inbuf.type)) raise_invalid_spec(inbuf);
    append_series(series_of(inbuf), bytes, n);
}

// Turns a stream result into an error. The raising calls do not return, so the memory case needs
// no break; the other two failures share ERR_BAD_PRESS and carry zlib's own code as the argument,
// Z_BUF_ERROR for input that ended early and Z_DATA_ERROR for damaged input.
void check(PressResult r) {
    Value code;
    switch (r) {
    case PRESS_OK: return;
    case PRESS_NO_MEMORY: raise_error(ERR_NO_MEMORY);
    case PRESS_UNFINISHED: set_integer(code, Z_BUF_ERROR); break;
    case PRESS_BAD_DATA: set_integer(code, Z_DATA_ERROR); break;
    }
    raise_error_arg(ERR_BAD_PRESS, code);
}

// The direction has no default: anything but the words compress and decompress is an error. The
// algorithm has one: a field that is not a word leaves the packed form, while an unknown word is
// refused.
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
    // The bytes held back from inflating stay with the stream itself.
    set_none(*locals_field(port, LOCAL_OUTBUF));
    // Until open stores a handle here the port has no stream.
    set_none(*locals_field(port, LOCAL_STATE));
    set_series(*locals_field(port, LOCAL_INBUF), T_BINARY, series_id(make_series(257, 1)));
    set_integer(*locals_field(port, LOCAL_LENGTH), 0);
    set_integer(*locals_field(port, LOCAL_ALGORITHM), algorithm);
    return answer_value(port);
}

Value* open_command(const Value& port) {
    const bool compressing = is_truthy(*locals_field(port, LOCAL_DO_COMPRESS));
    // Open works from the locals and not from the port's spec, so the stored number is checked
    // again before it chooses the stream's form.
    const Value algorithm = *locals_field(port, LOCAL_ALGORITHM);
    if (algorithm.type != T_INTEGER || (as_integer(algorithm) != ALGORITHM_PACKED && as_integer(algorithm) != ALGORITHM_DEFLATE))
        raise_invalid_spec(algorithm);
    auto* s = new PressStream;
    if (!press_open(*s, compressing, as_integer(algorithm) == ALGORITHM_PACKED)) {
        // The handle table does not own the stream yet, so a failed press_open has to free it here
        // before the error leaves the function.
        delete s;
        raise_error(ERR_NO_MEMORY);
    }
    // From here the table owns the stream and release_stream frees it; the locals keep just the
    // slot number.
    set_integer(*locals_field(port, LOCAL_STATE),
                static_cast<int32_t>(open_host_handle(port, HANDLE_ZSTREAM, s, release_stream)));
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_BINARY);
    set_state_integer(port, STATE_TAIL, 0);
    return none_value;
}

Value* write_command(const Value& port, const Value& data) {
    PressStream& s = *stream_of(port);
    const uint32_t n = stream_write_count(port, data);
    // The sink takes a pointer to a Value that is not const, so it gets a local copy of the port.
    // That pointer is good only until this function returns.
    Value self = port;
    check(press_write(s, bytes_at(series_of(data), index_of(data)), n, PressSink{put_inbuf, &self}));
    // Reached only when check did not raise, so after a failed write the field keeps its earlier
    // value.
    set_integer(*locals_field(port, LOCAL_LENGTH), static_cast<int32_t>(s.input));
    return stream_count_answer(n);
}

// Finishing can still produce output, which goes through the same sink to the end of the buffer.
// Input that stops short shows up here as an error.
Value* update_command(const Value& port) {
    Value self = port;
    check(press_finish(*stream_of(port), PressSink{put_inbuf, &self}));
    return none_value;
}

Value* close_command(const Value& port) {
    close_port_handle(port, locals_field(port, LOCAL_STATE), HANDLE_ZSTREAM);
    return none_value;
}

}  // namespace

// Init must come first, since open reads the direction and algorithm it stored; write and update
// then need the handle that open stored.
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
