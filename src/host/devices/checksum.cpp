// The checksum port: writes feed a digest context kept in the host handle
// table (the port's locals/state holds its slot); update finishes the
// digest into locals/inbuf, which reads copy out.
#include "host/devices/checksum.h"

#include <cstring>
#include <memory>

#include "host/ports/stream_locals.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "runtime/datatypes.h"
#include "runtime/digest.h"
#include "runtime/memory.h"

namespace {

// These number the places in the port's locals that locals_field takes. Counting starts at 1, so
// LOCAL_INBUF is 2 and LOCAL_ALGORITHM is 3.
enum ChecksumLocals : uint32_t { LOCAL_STATE = 1, LOCAL_INBUF, LOCAL_ALGORITHM };

// The handle table owns this through release_digest. started tells whether the context holds a
// digest under way: true from open, false after an update, true again at the next write.
struct DigestState {
    const DigestMethod* method;
    std::unique_ptr<uint8_t[]> context;
    bool started;
};

// A digest still under way is finished into a scratch buffer before its memory goes. After an
// update started is false, so final does not run twice on the same context.
void release_digest(void* p) {
    auto* d = static_cast<DigestState*>(p);
    if (d->started) {
        uint8_t scratch[MAX_DIGEST_LENGTH];
        d->method->final(scratch, d->context.get());
    }
    delete d;
}

// The row comes back out of the port's locals, so its type and range are checked before it indexes
// digest_method_table.
int32_t method_row(const Value& port) {
    const Value row = *locals_field(port, LOCAL_ALGORITHM);
    if (row.type != T_INTEGER || as_integer(row) < 0 || as_integer(row) >= DIGEST_METHOD_COUNT) raise_invalid_spec(row);
    return as_integer(row);
}

DigestState* digest_of(const Value& port) {
    auto* d = static_cast<DigestState*>(host_handle(port, *locals_field(port, LOCAL_STATE), HANDLE_DIGEST));
    if (!d) raise_invalid_spec(*locals_field(port, LOCAL_STATE));
    return d;
}

// A port whose algorithm is not a word gets row 0; a word that names no method is an error, raised
// before any locals are set up.
Value* init_command(const Value& port, const Value& spec) {
    int32_t row = 0;
    const Value algorithm = *port_field(port, PORT_ALGORITHM);
    if (is_word_type(algorithm.type)) {
        row = find_digest_method(word_symbol(algorithm));
        if (row < 0) raise_invalid_spec(spec);
    }
    init_stream_locals(port, spec, "checksum");
    set_integer(*locals_field(port, LOCAL_ALGORITHM), row);
    set_none(*locals_field(port, LOCAL_STATE));
    // The buffer is sized for the chosen method with one unit to spare: a 16-byte digest gets a
    // series of 17.
    set_series(*locals_field(port, LOCAL_INBUF), T_BINARY,
               series_id(make_series(digest_method_table[row].digest_length + 1, 1)));
    return answer_value(port);
}

Value* open_command(const Value& port) {
    const DigestMethod& method = digest_method_table[method_row(port)];
    auto* d = new DigestState{&method, std::make_unique<uint8_t[]>(method.context_size()), true};
    // The context starts here and not at the first write, so an update with nothing written still
    // gives the digest of empty input.
    method.init(d->context.get());
    set_integer(*locals_field(port, LOCAL_STATE),
                static_cast<int32_t>(open_host_handle(port, HANDLE_DIGEST, d, release_digest)));
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_BINARY);
    set_state_integer(port, STATE_TAIL, 0);
    return none_value;
}

Value* write_command(const Value& port, const Value& data) {
    DigestState* d = digest_of(port);
    const uint32_t n = stream_write_count(port, data);
    if (!d->started) {
        // After an update the context is spent, so the first write that follows must start it
        // again before feeding it bytes.
        d->method->init(d->context.get());
        d->started = true;
    }
    d->method->update(d->context.get(), bytes_at(series_of(data), index_of(data)), n);
    return stream_count_answer(n);
}

Value* update_command(const Value& port) {
    DigestState* d = digest_of(port);
    Value* inbuf = locals_field(port, LOCAL_INBUF);
    // The digest goes in as raw bytes, so the buffer must be a series and not a block, whose units
    // are values.
    if (!is_series_type(inbuf->type) || is_block_type(inbuf->type)) raise_invalid_spec(*inbuf);
    Series* out = series_of(*inbuf);
    uint8_t digest[MAX_DIGEST_LENGTH];
    // A second update without a write between starts and finishes a fresh context, which gives the
    // digest of empty input, not the earlier one.
    if (!d->started) d->method->init(d->context.get());
    d->method->final(digest, d->context.get());
    // The next write starts a new digest.
    d->started = false;
    // Emptying the buffer makes the new digest replace the previous one; append_series alone would
    // leave both, one after the other.
    out->tail = 0;
    append_series(out, digest, d->method->digest_length);
    set_index(*locals_field(port, LOCAL_INBUF), 0);
    return none_value;
}

Value* close_command(const Value& port) {
    close_port_handle(port, locals_field(port, LOCAL_STATE), HANDLE_DIGEST);
    return none_value;
}

}  // namespace

// The order matters: init fills the locals, open stores the handle that write and update look up,
// and a read finds a digest in the buffer once update has put it there.
Value* checksum_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case CMD_WRITE: return write_command(port, frame[1]);
    case CMD_UPDATE: return update_command(port);
    case CMD_READ: return stream_read(port, frame[1], LOCAL_INBUF, false);
    case CMD_CLOSE: return close_command(port);
    default: raise_cannot_use(T_PORT, command);
    }
}
