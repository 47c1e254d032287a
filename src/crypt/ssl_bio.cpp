// The "port" BIO: the library reads and writes a secure port's bytes through
// the port commands of its tcp sub-port. The BIO holds the index of a cell of
// the slot table, never a value's address, so the collector (which may run
// inside these callbacks) sees the sub-port through a rooted block.
#include <cstring>
#include <exception>

#include "crypt/ssl_port.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

Value* slot_table;       // root: the block of sub-ports, none in a free cell
Value* failed_error;     // root: an error! a sub-port command raised
Value* read_buffer;      // root: the binary the sub-port reads into, none while a read holds it
std::exception_ptr failure;  // anything else it threw (a halt)

constexpr int PORT_BIO_TYPE = 0x514;

Series* slots() { return series_of(*slot_table); }

// One command on the slot's sub-port; false when it failed, its failure kept.
bool run_on_sub_port(BIO* bio, int command, Value& buffer, int length, Value& answer) {
    const int32_t slot = port_bio_slot(bio);
    const Value sub = slot < 0 ? *none_value : ssl_slot_port(static_cast<uint32_t>(slot));
    if (sub.type != T_PORT) return false;
    const CatchState saved = CatchState::save();
    try {
        save_value(buffer);
        set_state_integer(sub, STATE_NUM, length);
        answer = *try_port_command(sub, command, &buffer);
        saved.restore();
    } catch (...) {
        saved.restore();
        if (!failure && failed_error->type != T_ERROR) failure = std::current_exception();
        return false;
    }
    if (!is_raised_error(answer)) return true;
    if (!failure && failed_error->type != T_ERROR) *failed_error = answer;
    return false;
}

Value fresh_binary(uint32_t room) {
    Value v;
    set_series(v, T_BINARY, series_id(make_series(room, 1)));
    return v;
}

// Every record passes through one buffer, emptied for each read: a fresh one
// a read would leave megabytes of garbage behind a large transfer. A read
// that runs inside another's wait (while it holds the buffer) makes its own.
Value take_read_buffer(uint32_t room) {
    if (read_buffer->type != T_BINARY) return fresh_binary(room);
    const Value v = *read_buffer;
    set_none(*read_buffer);
    Series* s = series_of(v);
    s->tail = 0;
    reserve_room(s, room);
    return v;
}

int bio_port_read(BIO* bio, char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    BIO_clear_retry_flags(bio);
    Value into = take_read_buffer(static_cast<uint32_t>(length) + 2);
    Value answer;
    const bool done = run_on_sub_port(bio, CMD_READ, into, length, answer);
    *read_buffer = into;
    if (!done) return -1;
    const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
    if (n == IO_WOULD_BLOCK) {
        BIO_set_retry_read(bio);
        return 0;
    }
    if (n < 0) return -1;
    // The library tells a peer's end from a failure by asking for EOF.
    if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    const Series* s = series_of(into);
    const uint32_t got = static_cast<uint32_t>(n) < s->tail ? static_cast<uint32_t>(n) : s->tail;
    const uint32_t count = got < static_cast<uint32_t>(length) ? got : static_cast<uint32_t>(length);
    std::memcpy(buffer, bytes_at(s, 0), count);
    return static_cast<int>(count);
}

int bio_port_write(BIO* bio, const char* data, int length) {
    if (!data || length <= 0) return 0;
    BIO_clear_retry_flags(bio);
    Value from;
    set_series(from, T_BINARY, series_id(make_bytes(data, static_cast<uint32_t>(length))));
    Value answer;
    if (!run_on_sub_port(bio, CMD_WRITE, from, length, answer)) return -1;
    const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
    if (n == IO_WOULD_BLOCK) {
        BIO_set_retry_write(bio);
        return 0;
    }
    return n < 0 ? -1 : n;
}

int bio_port_puts(BIO* bio, const char* text) { return bio_port_write(bio, text, static_cast<int>(std::strlen(text))); }

long bio_port_ctrl(BIO* bio, int command, long number, void* pointer) {
    switch (command) {
    case BIO_CTRL_GET_CLOSE: return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE: BIO_set_shutdown(bio, static_cast<int>(number)); return 1;
    case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP: return 1;
    case BIO_C_SET_FD:
        if (!pointer) return 0;
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
        BIO_set_shutdown(bio, static_cast<int>(number));
        BIO_set_init(bio, 1);
        return 1;
    case BIO_C_GET_FD: {
        if (!BIO_get_init(bio)) return -1;
        const int slot = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
        if (pointer) *static_cast<int*>(pointer) = slot;
        return slot;
    }
    default: return 0;
    }
}

int bio_port_new(BIO* bio) {
    BIO_set_init(bio, 0);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, ~0);
    return 1;
}

// The slot is the port's to free, not the BIO's.
int bio_port_free(BIO* bio) { return bio != nullptr; }

BIO_METHOD* port_bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(PORT_BIO_TYPE, "port");
        if (m) {
            BIO_meth_set_write(m, bio_port_write);
            BIO_meth_set_read(m, bio_port_read);
            BIO_meth_set_puts(m, bio_port_puts);
            BIO_meth_set_ctrl(m, bio_port_ctrl);
            BIO_meth_set_create(m, bio_port_new);
            BIO_meth_set_destroy(m, bio_port_free);
        }
        return m;
    }();
    return method;
}

}  // namespace

void init_ssl_slot_table() {
    if (slot_table) return;
    slot_table = alloc_root_value();
    set_series(*slot_table, T_BLOCK, series_id(make_block(nullptr, 4)));
    failed_error = alloc_root_value();
    set_none(*failed_error);
    read_buffer = alloc_root_value();
    set_none(*read_buffer);
}

uint32_t take_ssl_slot(const Value& sub_port) {
    Series* s = slots();
    for (uint32_t i = 0; i < s->tail; i++)
        if (block_at(s, i)->type == T_NONE) {
            put_cell(s, i, sub_port);
            return i;
        }
    append_value(s, sub_port);
    return s->tail - 1;
}

void free_ssl_slot(uint32_t slot) {
    Series* s = slots();
    if (slot < s->tail) set_none(*block_at(s, slot));
}

Value ssl_slot_port(uint32_t slot) {
    const Series* s = slots();
    return slot < s->tail ? *block_at(s, slot) : *none_value;
}

BIO* new_port_bio(uint32_t slot) {
    BIO_METHOD* method = port_bio_method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return nullptr;
    int descriptor = static_cast<int>(slot);
    BIO_ctrl(bio, BIO_C_SET_FD, BIO_NOCLOSE, &descriptor);
    return bio;
}

int32_t port_bio_slot(BIO* bio) {
    int slot = -1;
    return bio ? static_cast<int32_t>(BIO_ctrl(bio, BIO_C_GET_FD, 0, &slot)) : -1;
}

void clear_bio_failure() {
    failure = nullptr;
    set_none(*failed_error);
}

bool bio_failure_pending() { return failure || failed_error->type == T_ERROR; }

void rethrow_bio_failure() {
    if (failure) {
        std::exception_ptr caught = failure;
        failure = nullptr;
        std::rethrow_exception(caught);
    }
    if (failed_error->type == T_ERROR) {
        const Value error = *failed_error;
        set_none(*failed_error);
        throw_error(error);
    }
}
