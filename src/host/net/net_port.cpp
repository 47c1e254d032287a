/*
 * Turns a url or spec into the fields of a network port and keeps the port's private state.
 * init_net_port must run first: it settles the host and makes the misc block, in which the socket
 * and the multicast groups are then found through net_misc. The other functions convert between
 * script values and what the socket code uses, such as addresses, async bits and time-outs in
 * milliseconds.
 */
#include "host/net/net_port.h"

#include <cstring>

#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"

namespace {

constexpr int64_t DEFAULT_TIMEOUT_MS = 30000;

// The position of a word gives its bit, so the order must match the ASYNC_ constants: accept is at
// 2, and 1 << 2 is ASYNC_ACCEPT.
constexpr const char* async_words[] = {"read", "write", "accept", "connect", "ignore"};

bool digits_and_dots(const uint8_t* text, uint32_t n) {
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; i++)
        if (!(text[i] == '.' || (text[i] >= '0' && text[i] <= '9'))) return false;
    return true;
}

uint32_t async_word_bit(const Value& word) {
    for (uint32_t i = 0; i < 5; i++)
        if (symbol_is(word_symbol(word), async_words[i])) return 1u << i;
    raise_invalid_arg(word);
}

void parse_net_url(const Value& port, const Value& spec) {
    const Series* s = series_of(spec);
    // An index past the tail is pulled back to it, so the length below cannot wrap around.
    const uint32_t start = index_of(spec) < s->tail ? index_of(spec) : s->tail;
    const uint8_t* text = bytes_at(s, start);
    const uint32_t n = s->tail - start;
    if (std::memchr(text, 0, n)) raise_invalid_spec(spec);
    const void* colon = std::memchr(text, ':', n);
    uint32_t at = colon ? static_cast<uint32_t>(static_cast<const uint8_t*>(colon) - text) + 1 : 0;
    if (at + 2 <= n && text[at] == '/' && text[at + 1] == '/') at += 2;
    const void* next = std::memchr(text + at, ':', n - at);
    const uint32_t host_end = next ? static_cast<uint32_t>(static_cast<const uint8_t*>(next) - text) : n;
    Value* host = port_field(port, PORT_HOST);
    if (host_end == at) {
        set_none(*host);
    } else {
        *host = text_value(reinterpret_cast<const char*>(text + at), host_end - at);
    }
    Value* id = port_field(port, PORT_PORT_ID);
    // A url that ends in the colon, or has none after the host, gives a port-id of none and no
    // error.
    if (next && host_end + 1 < n) {
        Value number;
        // A number past the integer range scans as a decimal: no port either.
        if (!scan_integer(text + host_end + 1, n - host_end - 1, number) || number.type != T_INTEGER)
            raise_invalid_spec(spec);
        *port_field(port, PORT_PORT_ID) = number;
    } else {
        set_none(*id);
    }
}

}  // namespace

Value make_tcp_port() {
    GcHold hold;
    Value cells[2];
    set_unbound_word(cells[0], T_SET_WORD, intern_symbol("scheme"));
    set_unbound_word(cells[1], T_LIT_WORD, intern_symbol("tcp"));
    Value spec;
    set_series(spec, T_BLOCK, series_id(make_block(cells, 2)));
    const Value port = *make_port(spec, 0);
    // make_port hands back a failure as an error value, which is thrown here so that callers get a
    // usable port.
    if (port.type == T_ERROR) throw_error(port);
    return port;
}

Value text_value(const char* text, uint32_t length) {
    Value v;
    set_series(v, T_STRING, series_id(make_bytes(text, length)));
    return v;
}

Value address_tuple(uint32_t address) {
    const uint8_t parts[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    Value v;
    set_tuple(v, parts, 4);
    return v;
}

uint32_t tuple_address(const Value& tuple) {
    const uint8_t* p = tuple_parts(tuple);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void init_net_port(const Value& port, const Value& spec) {
    if (spec.type == T_URL) parse_net_url(port, spec);
    Value* host = port_field(port, PORT_HOST);
    if (is_string_type(host->type)) {
        const Series* s = series_of(*host);
        const uint8_t* text = bytes_at(s, index_of(*host));
        const uint32_t n = units_left(s, index_of(*host));
        if (std::memchr(text, 0, n)) raise_invalid_spec(*host);
        // Text of digits and dots is taken for an address and must scan as a tuple to its last
        // character, or it is an error. Other text, such as 10.0.0.x, stays a string for the
        // lookup in net_connect.
        if (digits_and_dots(text, n)) {
            Value tuple;
            const uint8_t* end = scan_tuple(text, n, tuple);
            if (!end || end != text + n) raise_invalid_spec(*host);
            *port_field(port, PORT_HOST) = tuple;
        }
    } else if (host->type != T_TUPLE && host->type != T_NONE) {
        raise_invalid_spec(*host);
    }
    GcHold hold;
    Value cells[3];
    set_integer(cells[MISC_SOCKET], 0);
    set_series(cells[MISC_GROUPS], T_BLOCK, series_id(make_block(nullptr, 0)));
    set_integer(cells[MISC_SPARE], 0);
    Value misc;
    set_series(misc, T_BLOCK, series_id(make_block(cells, 3)));
    *state_field(port, STATE_MISC) = misc;
}

Value* net_misc(const Value& port, uint32_t cell) {
    const Value misc = *state_field(port, STATE_MISC);
    // Callers use the cell without a check of their own, so the block must have all three cells.
    if (misc.type != T_BLOCK || series_of(misc)->tail < 3) raise_invalid_spec(misc);
    return block_at(series_of(misc), cell);
}

int net_port_socket(const Value& port) {
    const Value* socket = net_misc(port, MISC_SOCKET);
    if (socket->type != T_INTEGER) raise_invalid_spec(*socket);
    return as_integer(*socket);
}

void set_net_port_socket(const Value& port, int socket) { set_integer(*net_misc(port, MISC_SOCKET), socket); }

// A single word gives its bit and a block the union, so [read write] is 1 | 2 = 3. Values that are
// neither word nor block, none among them, give 0 without an error.
uint32_t async_bits(const Value& modes) {
    if (modes.type == T_WORD || modes.type == T_LIT_WORD || modes.type == T_GET_WORD) return async_word_bit(modes);
    if (modes.type != T_BLOCK) return 0;
    uint32_t bits = 0;
    const Series* s = series_of(modes);
    for (uint32_t i = index_of(modes); i < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (v.type != T_WORD && v.type != T_LIT_WORD) raise_invalid_arg(v);
        bits |= async_word_bit(v);
    }
    return bits;
}

uint32_t port_async_bits(const Value& port) { return async_bits(*port_field(port, PORT_ASYNC_MODES)); }

Value async_modes_value(uint32_t bits) {
    // Bits outside the five words are ignored. A value of 5 gives [read accept], in table order.
    if (!(bits & 31)) return *none_value;
    GcHold hold;
    Series* words = make_block(nullptr, 5);
    for (uint32_t i = 0; i < 5; i++)
        if (bits & (1u << i)) append_word(words, intern_symbol(async_words[i]));
    Value block;
    set_series(block, T_BLOCK, series_id(words));
    return block;
}

void set_port_async_modes(const Value& port, uint32_t bits) {
    const Value modes = async_modes_value(bits);
    *port_field(port, PORT_ASYNC_MODES) = modes;
}

int64_t net_timeout_ms(const Value& port) {
    Value timeout = *port_field(port, PORT_TIMEOUT);
    if (timeout.type != T_INTEGER) {
        const Value* schemes = system_field(SYS_SCHEMES);
        const Value* defaults = schemes && schemes->type == T_OBJECT ? object_field(*schemes, "default") : nullptr;
        const Value* field = defaults && defaults->type == T_OBJECT ? object_field(*defaults, "timeout") : nullptr;
        if (!field || field->type != T_INTEGER) return DEFAULT_TIMEOUT_MS;
        timeout = *field;
    }
    // The field is in seconds, and 0 or less means no limit. The product is formed in 64 bits
    // because 3000000 seconds would already exceed a 32-bit integer in milliseconds.
    return as_integer(timeout) > 0 ? int64_t{as_integer(timeout)} * 1000 : -1;
}

// The 0 makes net_recv answer IO_WOULD_BLOCK when no data is there, without a wait.
int64_t net_read_timeout_ms(const Value& port) { return has_flag(port, PF_NO_WAIT) ? 0 : net_timeout_ms(port); }

Value inserted_text(Value* frame) {
    const Value port = frame[0];
    Value text;
    set_series(text, T_STRING, series_id(make_series(64, 1)));
    // Saved before the action runs, as the insert may allocate and the string must outlive it.
    save_value(text);
    frame[0] = text;
    try {
        dispatch_action(frame, A_INSERT);
    } catch (...) {
        frame[0] = port;
        throw;
    }
    frame[0] = port;
    return text;
}
