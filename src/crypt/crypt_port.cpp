// The crypt port: data written in is ciphered block by block into the
// locals' inbuf, a partial block waiting in blockbuf for more data or
// `update`, which closes the message (with the count-in-last-byte padding
// when asked). The library's cipher context lives in the host handle table,
// made at the first write and freed at close; the chaining vector is kept
// in the locals, so a port opened again continues its chain.
#include <cstring>

#include "boot_index.h"
#include "crypt/ciphers.h"
#include "crypt/crypt_init.h"
#include "host/ports/device.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "host/ports/stream_locals.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

enum CryptLocals : uint32_t {
    LOCAL_ENCRYPT = 1, LOCAL_KEYSTATE, LOCAL_BLOCKBUF, LOCAL_ALGORITHM, LOCAL_KEYSTATESIZE, LOCAL_BLOCKSIZE,
    LOCAL_INBUF, LOCAL_INIT_VECTOR, LOCAL_BLOCK_CHAINING, LOCAL_PADDING,
};
constexpr uint32_t SMALL_BUFFER = 256;  // inbuf's first room, and its growth step

[[noreturn]] void bad_spec() { raise_invalid_spec(*none_value); }

// Anything but a word answers false, so a strength or chaining mode left as none leaves the
// default in force.
bool is_boot_word(const Value& v, uint32_t word) {
    return v.type == T_WORD && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[word]);
}

// One byte more than room is allocated and the whole is zeroed, so a room of 0 (the stream
// cipher's block) still gives a valid series. Callers rely on the zeros: a fresh key state reads
// as holding no handle.
Value binary_of(uint32_t length, uint32_t room) {
    Series* s = make_series(room + 1, 1);
    std::memset(bytes_at(s, 0), 0, room + 1);
    s->tail = length;
    Value v;
    set_series(v, T_BINARY, series_id(s));
    return v;
}

// The locals' byte series of a field; 505 when it holds something else.
Series* local_bytes(const Value& port, uint32_t field) {
    const Value v = *locals_field(port, field);
    if (v.type != T_BINARY) raise_invalid_spec(v);
    return series_of(v);
}

int32_t local_integer(const Value& port, uint32_t field) {
    const Value v = *locals_field(port, field);
    if (v.type != T_INTEGER) raise_invalid_spec(v);
    return as_integer(v);
}

struct CryptState {
    int row;
    uint32_t block;  // 0 for the stream cipher
    bool chaining;
    bool encrypt;
    bool padding;
};

// The row is range-checked before it indexes the table. The block size comes from the table and
// not from LOCAL_BLOCKSIZE, so the copies that rely on it follow the row the engine runs.
CryptState crypt_state(const Value& port) {
    CryptState c;
    c.row = local_integer(port, LOCAL_ALGORITHM);
    if (c.row < 0 || c.row >= CIPHER_COUNT) raise_invalid_spec(*locals_field(port, LOCAL_ALGORITHM));
    c.block = cipher_methods[c.row].block_size;
    c.chaining = local_integer(port, LOCAL_BLOCK_CHAINING) != 0;
    c.encrypt = is_truthy(*locals_field(port, LOCAL_ENCRYPT));
    c.padding = is_truthy(*locals_field(port, LOCAL_PADDING));
    return c;
}

void release_engine(void* engine) { cipher_engine_free(static_cast<CipherEngine*>(engine)); }

uint32_t stored_handle(const Series* keystate) {
    uint32_t id;
    std::memcpy(&id, bytes_at(keystate, KEYSTATE_HANDLE), sizeof id);
    return id;
}

// An id of 0 stands for no running cipher, as close_command leaves it.
void store_handle(Series* keystate, uint32_t id) { std::memcpy(bytes_at(keystate, KEYSTATE_HANDLE), &id, sizeof id); }

// The port's running cipher, made at the first write from the key state
// and the chaining vector the locals hold.
CipherEngine* crypt_engine(const Value& port, const CryptState& c) {
    Series* keystate = local_bytes(port, LOCAL_KEYSTATE);
    if (keystate->tail < cipher_methods[c.row].key_state_size) raise_invalid_spec(*locals_field(port, LOCAL_KEYSTATE));
    Value slot;
    set_integer(slot, static_cast<int32_t>(stored_handle(keystate)));
    // Later writes end here with the engine that carries the chain; the rest runs only when the
    // stored id yields none, as after init or close.
    if (auto* engine = static_cast<CipherEngine*>(host_handle(port, slot, HANDLE_CIPHER))) return engine;

    uint32_t key_length;
    std::memcpy(&key_length, bytes_at(keystate, KEYSTATE_KEY_LENGTH), sizeof key_length);
    if (key_length == 0 || key_length > MOST_CIPHER_KEY) raise_invalid_spec(*locals_field(port, LOCAL_KEYSTATE));
    uint8_t vector[16] = {};
    const Series* iv = local_bytes(port, LOCAL_INIT_VECTOR);
    std::memcpy(vector, bytes_at(iv, 0), iv->tail < c.block ? iv->tail : c.block);
    CipherEngine* engine =
        cipher_engine_new(c.row, c.chaining, c.encrypt, bytes_at(keystate, KEYSTATE_KEY), key_length, vector);
    if (!engine) raise_invalid_spec(*locals_field(port, LOCAL_KEYSTATE));
    store_handle(keystate, open_host_handle(port, HANDLE_CIPHER, engine, release_engine));
    return engine;
}

// Makes room in inbuf for n more bytes; it grows by doubling, keeping its
// content and read position.
void crypt_grow_output(const Value& port, uint64_t n) {
    Value* cell = locals_field(port, LOCAL_INBUF);
    if (cell->type != T_BINARY) raise_invalid_spec(*cell);
    Series* inbuf = series_of(*cell);
    // One byte is added for the terminator, and the sum is 64 bits wide so that it cannot wrap.
    // With rest 257, tail 200 and n 100, needed is 301 and doubling gives 514. With n 1000, needed
    // is 1201, 514 falls short and the room is rounded up to 1280.
    const uint64_t needed = uint64_t{inbuf->tail} + n + 1;
    if (needed <= inbuf->rest) return;
    uint64_t room = uint64_t{inbuf->rest} * 2;
    if (room < needed) room = (needed + SMALL_BUFFER - 1) / SMALL_BUFFER * SMALL_BUFFER;
    if (room > INT32_MAX) raise_error(ERR_NO_MEMORY);
    Series* grown = make_series(static_cast<uint32_t>(room), 1);
    // The allocation comes between, so the series and then its cell are looked up again rather
    // than used through the earlier pointers.
    inbuf = series_of(*locals_field(port, LOCAL_INBUF));
    std::memcpy(bytes_at(grown, 0), bytes_at(inbuf, 0), inbuf->tail);
    grown->tail = inbuf->tail;
    term_series(grown);
    Value* again = locals_field(port, LOCAL_INBUF);
    set_series(*again, T_BINARY, series_id(grown), index_of(*again));
}

// Ciphers bytes onto the end of inbuf (room was made) and keeps the
// running chaining vector in the locals.
void crypt_run_blocks(const Value& port, const CryptState& c, CipherEngine* engine, const uint8_t* in,
                      uint32_t length) {
    if (!length) return;
    // No series is made in this function, so in may point into blockbuf or the script's data. The
    // caller must have called crypt_grow_output, as the room is not checked here.
    Series* inbuf = local_bytes(port, LOCAL_INBUF);
    if (!cipher_engine_run(engine, in, bytes_at(inbuf, inbuf->tail), length)) raise_error(ERR_NO_RETURN);
    inbuf->tail += length;
    term_series(inbuf);
    // The vector is saved after each run so that an engine made after close picks up the chain
    // where this one stopped. Code-book mode and the stream cipher have none to save.
    if (c.chaining && c.block) {
        Series* iv = local_bytes(port, LOCAL_INIT_VECTOR);
        if (iv->tail >= c.block) cipher_engine_vector(engine, bytes_at(iv, 0), c.block);
    }
}

// Checks direction, key, algorithm and key size first and fills the cipher's locals only once they
// all pass. No engine is made here; the first write does that.
Value* init_command(const Value& port, const Value& spec) {
    set_none(*port_field(port, PORT_HOST));
    if (spec.type == T_URL) bad_spec();
    init_stream_locals(port, spec, "crypt");
    const Value direction = *port_field(port, PORT_DIRECTION);
    const Value key = *port_field(port, PORT_KEY);
    if (direction.type != T_WORD || (key.type != T_BINARY && key.type != T_STRING)) bad_spec();
    bool encrypt;
    if (is_boot_word(direction, BW_ENCRYPT)) encrypt = true;
    else if (is_boot_word(direction, BW_DECRYPT)) encrypt = false;
    else bad_spec();

    const Value algorithm = *port_field(port, PORT_ALGORITHM);
    int row = CIPHER_BLOWFISH;
    if (algorithm.type == T_WORD) {
        row = find_cipher_method(word_symbol(algorithm));
        if (row < 0) bad_spec();
    }
    if (!cipher_available(row)) raise_error(ERR_FEATURE_NA);
    const CipherMethod& method = cipher_methods[row];

    const Value strength = *port_field(port, PORT_STRENGTH);
    const bool limited = is_boot_word(strength, BW_EXPORT);
    const Series* key_series = series_of(key);
    const uint64_t key_bytes = key_series->tail;
    // The key's bits are capped at the 32-bit limit, and an integer strength can only lower them:
    // a 16-byte key offers 128 bits, a strength of 40 brings that to 40 and one of 256 leaves it
    // at 128. The row's key_bits then has the last word.
    int64_t usable = static_cast<int64_t>(key_bytes * 8 < INT32_MAX ? key_bytes * 8 : INT32_MAX);
    if (strength.type == T_INTEGER && as_integer(strength) < usable) usable = as_integer(strength);
    const int32_t bits = method.key_bits(static_cast<int32_t>(usable), limited);
    // A key size the row cannot use, or one of no whole byte.
    if (bits < 8) bad_spec();
    set_integer(*port_field(port, PORT_STRENGTH), bits);

    // The series made below are known only to C++ variables until they are stored in the locals,
    // so collection is held off meanwhile.
    GcHold hold;
    set_logic(*locals_field(port, LOCAL_ENCRYPT), encrypt);
    set_integer(*locals_field(port, LOCAL_ALGORITHM), row);
    set_integer(*locals_field(port, LOCAL_KEYSTATESIZE), static_cast<int32_t>(method.key_state_size));
    set_integer(*locals_field(port, LOCAL_BLOCKSIZE), static_cast<int32_t>(method.block_size));

    const Value keystate = binary_of(method.key_state_size, method.key_state_size);
    Series* state = series_of(keystate);
    // set_key answers how many bytes it wrote, which can differ from the bytes it took, as when
    // seven are expanded to eight. That count is stored, since the engine is given the bytes as
    // written.
    const uint32_t key_length =
        method.set_key(bytes_at(key_series, 0), static_cast<uint32_t>(bits / 8), bytes_at(state, KEYSTATE_KEY));
    std::memcpy(bytes_at(state, KEYSTATE_KEY_LENGTH), &key_length, sizeof key_length);
    *locals_field(port, LOCAL_KEYSTATE) = keystate;

    *locals_field(port, LOCAL_BLOCKBUF) = binary_of(0, method.block_size);
    // Only the ecb word turns chaining off. The stream cipher is marked as chaining too, which is
    // why crypt_run_blocks also tests the block size.
    const bool ecb = is_boot_word(*port_field(port, PORT_BLOCK_CHAINING), BW_ECB) && method.block_size != 0;
    set_integer(*locals_field(port, LOCAL_BLOCK_CHAINING), ecb ? 0 : 1);
    *locals_field(port, LOCAL_INBUF) = binary_of(0, SMALL_BUFFER);

    // A shorter init-vector is completed with zero bytes.
    const Value vector = binary_of(method.block_size, method.block_size);
    const Value given = *port_field(port, PORT_INIT_VECTOR);
    if (given.type == T_BINARY) {
        const Series* g = series_of(given);
        std::memcpy(bytes_at(series_of(vector), 0), bytes_at(g, 0), g->tail < method.block_size ? g->tail : method.block_size);
    }
    *locals_field(port, LOCAL_INIT_VECTOR) = vector;
    const Value padding = *port_field(port, PORT_PADDING);
    // Only a logic true asks for padding; other truthy values do not.
    set_logic(*locals_field(port, LOCAL_PADDING), padding.type == T_LOGIC && as_logic(padding));
    return unset_value;
}

Value* open_command(const Value& port) {
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_BINARY);
    set_state_integer(port, STATE_TAIL, 0);
    return unset_value;
}

// Splits the data in three: bytes that complete the waiting block, whole blocks ciphered straight
// from the data, and a rest kept in blockbuf. With 8-byte blocks, 3 bytes waiting and 20 written,
// 5 complete a block, 8 go as a whole one and 7 wait.
Value* write_command(const Value& port, const Value& data) {
    const CryptState c = crypt_state(port);
    const uint32_t n = stream_write_count(port, data);
    CipherEngine* engine = crypt_engine(port, c);
    Series* blockbuf = local_bytes(port, LOCAL_BLOCKBUF);
    const uint32_t pending = blockbuf->tail;
    // All the room is made up front, before in is taken, so that no later step replaces inbuf
    // while in points into the data.
    crypt_grow_output(port, uint64_t{pending} + n + c.block);
    const uint8_t* in = bytes_at(series_of(data), index_of(data));
    if (c.block == 0) {
        crypt_run_blocks(port, c, engine, in, n);
        return stream_count_answer(n);
    }
    blockbuf = local_bytes(port, LOCAL_BLOCKBUF);
    // Exactly a full block does not stop here, so between writes blockbuf holds fewer bytes than
    // one block.
    if (uint64_t{pending} + n < c.block) {
        std::memcpy(bytes_at(blockbuf, pending), in, n);
        blockbuf->tail = pending + n;
        return stream_count_answer(n);
    }
    uint32_t used = 0;
    if (pending) {
        used = c.block - pending;
        std::memcpy(bytes_at(blockbuf, pending), in, used);
        crypt_run_blocks(port, c, engine, bytes_at(blockbuf, 0), c.block);
        blockbuf->tail = 0;
    }
    const uint32_t whole = (n - used) / c.block * c.block;
    crypt_run_blocks(port, c, engine, in + used, whole);
    used += whole;
    std::memcpy(bytes_at(blockbuf, 0), in + used, n - used);
    blockbuf->tail = n - used;
    return stream_count_answer(n);
}

// Closes the message but not the chain: engine and vector stay, and the next write goes on from
// them.
Value* update_command(const Value& port) {
    const CryptState c = crypt_state(port);
    if (c.block == 0) return unset_value;
    Series* blockbuf = local_bytes(port, LOCAL_BLOCKBUF);
    const uint32_t pending = blockbuf->tail;
    if (pending == 0 && !c.padding) return unset_value;
    crypt_grow_output(port, c.block);
    blockbuf = local_bytes(port, LOCAL_BLOCKBUF);
    // When encrypting with padding, a block goes out even if nothing waits, so the reader finds a
    // count. Decrypting runs one only for bytes still waiting.
    if (pending || c.encrypt) {
        CipherEngine* engine = crypt_engine(port, c);
        uint8_t block[16] = {};
        std::memcpy(block, bytes_at(blockbuf, 0), pending);
        // With 8-byte blocks and 5 bytes waiting, two zeros and a 3 are added; with none waiting,
        // the block is seven zeros and an 8. Without padding the zeros stand alone.
        if (c.padding && c.encrypt) block[c.block - 1] = static_cast<uint8_t>(c.block - pending);
        crypt_run_blocks(port, c, engine, block, c.block);
        blockbuf->tail = 0;
    }
    if (c.padding && !c.encrypt) {
        Value* cell = locals_field(port, LOCAL_INBUF);
        Series* inbuf = series_of(*cell);
        if (inbuf->tail) {
            const uint32_t count = *bytes_at(inbuf, inbuf->tail - 1);
            const uint32_t floor = index_of(*cell) < inbuf->tail ? index_of(*cell) : inbuf->tail;
            // A count outside 1 to the block size is taken as data and left in place. Bytes the
            // script has read are not taken back: with tail 16 and a count of 3 the tail becomes
            // 13, but only 14 if reading has reached 14.
            if (count >= 1 && count <= c.block) inbuf->tail = inbuf->tail - count < floor ? floor : inbuf->tail - count;
            term_series(inbuf);
        }
    }
    return unset_value;
}

// A port without a usable key state closes quietly. The output and the vector are left in the
// locals.
Value* close_command(const Value& port) {
    const Value keystate = *locals_field(port, LOCAL_KEYSTATE);
    if (keystate.type == T_BINARY && series_of(keystate)->tail >= KEYSTATE_KEY) {
        // The slot number lives in the key state binary, in the layout the
        // key state has; the shared close sees it through a cell of its own.
        Series* state = series_of(keystate);
        if (const uint32_t id = stored_handle(state)) {
            Value slot;
            set_integer(slot, static_cast<int32_t>(id));
            close_port_handle(port, &slot, HANDLE_CIPHER);
        }
        // Clearing the id makes the first write after a new open build an engine again from the
        // stored key and vector.
        store_handle(state, 0);
    }
    return unset_value;
}

// A drained inbuf starts over empty but keeps its room, so a port that
// ciphers messages of one size allocates its buffer once.
Value* read_command(const Value& port, const Value& target) {
    Value* answer = stream_read(port, target, LOCAL_INBUF, false);
    Value* cell = locals_field(port, LOCAL_INBUF);
    Series* inbuf = series_of(*cell);
    if (index_of(*cell) >= inbuf->tail) {
        inbuf->tail = 0;
        term_series(inbuf);
        set_index(*cell, 0);
    }
    return answer;
}

Value* crypt_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case CMD_READ: return read_command(port, frame[1]);
    case CMD_WRITE: return write_command(port, frame[1]);
    case CMD_UPDATE: return update_command(port);
    case CMD_CLOSE: return close_command(port);
    default: raise_cannot_use(T_PORT, command);
    }
}

// The arguments are not looked at; args[0] is overwritten with the answer.
Value* crypt_strength(Value* args, Cursor&) {
    make_word_cell(args[0], boot_word_symbols[BW_FULL]);
    return &args[0];
}

const NativeEntry crypt_natives[] = {{"crypt-strength?", crypt_strength}};

}  // namespace

void provide_crypt_natives() {
    provide_natives(crypt_natives);
    provide_device("crypt", crypt_port_handler, nullptr, DeviceTraits{.messages_only = true});
}
