// The tcp, udp and icmp device. A tcp port is direct: its reads and line
// handling go through the port buffers, which call the device's read and
// write. A udp port is pass-thru as well: copy takes one datagram, insert
// sends one.
#include <cerrno>
#include <cstring>

#include "host/net/net_devices.h"
#include "host/net/net_io.h"
#include "host/net/net_port.h"
#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "host/wait.h"
#include "platform/net_socket.h"
#include "runtime/datatypes.h"
#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"

namespace {

bool is_tcp(const Value& port) {
    const Value scheme = *port_field(port, PORT_SCHEME);
    return is_word_type(scheme.type) && symbol_is(word_symbol(scheme), "tcp");
}

// Answers through the shared integer_result, so the next count overwrites this one.
Value* count_answer(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

[[noreturn]] void would_block(const Value& port) { raise_error_arg(ERR_WOULD_BLOCK, port); }

// A port whose host is none, or a string with nothing left from its index on, is handed to the
// listen device by replacing its device function. A string positioned at its tail therefore counts
// as no host, whatever precedes it.
Value* init_command(const Value& port, const Value& spec) {
    init_net_port(port, spec);
    const Value host = *port_field(port, PORT_HOST);
    if (host.type == T_NONE || (is_string_type(host.type) && units_left(series_of(host), index_of(host)) == 0)) {
        Value listen;
        set_unbound_word(listen, T_WORD, intern_symbol("listen"));
        set_state_integer(port, STATE_FUNC, find_device(word_symbol(listen)));
        set_port_flags(port, port_flags(port) | PF_PASS_THRU);
    }
    return unset_value;
}

// A host that is not a string is formed into a new one, which stays on the protect stack during
// the check so the collector cannot take it.
void check_net_access(const Value& host) {
    Value text = host;
    if (!is_string_type(host.type)) set_series(text, T_STRING, series_id(form_value(host)));
    save_value(text);
    check_security(SECURITY_WRITE, SECURE_NET, text);
    restore_protect_depth(protect_depth() - 1);
}

// An asynchronous connect can take several calls. The first opens the socket, marks the port as
// connecting and raises the would-block error; a later call sees the mark and goes on with the
// same socket, without repeating the security check or the set-up.
Value* open_command(const Value& port) {
    const Value host = *port_field(port, PORT_HOST);
    int socket;
    if (has_flag(port, PF_CONNECTING)) {
        socket = net_port_socket(port);
        // Delisted before the retry, because another would-block result lists the port again
        // below.
        forget_open_port(port);
    } else {
        set_state_integer(port, STATE_TAIL, 0);
        // Network text ends its lines with CR LF unless /with gave an end of its own.
        if (!has_flag(port, PF_WITH) || !is_string_type(state_field(port, STATE_WITH)->type)) {
            const Value crlf = text_value("\r\n", 2);
            *state_field(port, STATE_WITH) = crlf;
        }
        check_net_access(host);
        socket = net_open_socket(*port_field(port, PORT_SCHEME));
        if (socket < 0) raise_error_arg(ERR_SOCKET_OPEN, host);
        set_net_port_socket(port, socket);
    }
    const uint32_t async = port_async_bits(port);
    const int32_t r = net_connect(port, socket, net_timeout_ms(port), async);
    if (r == NET_WOULD_BLOCK) {
        set_port_flags(port, port_flags(port) | PF_CONNECTING);
        // Listed as open ports are, so the collector and the exit close its socket.
        remember_open_port(port);
        would_block(port);
    }
    // Cleared before the result is tested, so that after a failure the next open starts with a new
    // socket instead of continuing on the closed one.
    set_port_flags(port, port_flags(port) & ~PF_CONNECTING);
    if (r != 0) {
        net_close_socket(socket);
        set_net_port_socket(port, 0);
        raise_error_arg(r == NET_NO_LOOKUP ? ERR_SOCKET_OPEN : ERR_NO_CONNECT, host);
    }
    // The connect is over, so the port's interest changes to reading; net_wait_hook would
    // otherwise go on waiting for a connect.
    if (async & ASYNC_CONNECT) set_port_async_modes(port, ASYNC_READ);
    set_port_flags(port, port_flags(port) | PF_DIRECT | (is_tcp(port) ? 0u : static_cast<uint32_t>(PF_PASS_THRU)));
    return unset_value;
}

Value* read_command(const Value& port, const Value& target) {
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    Series* s = series_of(target);
    const int32_t num = state_integer(port, STATE_NUM);
    // One unit is kept back for the terminator: rest 100 and tail 20 leave room for 79. The
    // comparison comes first because the unsigned subtraction would wrap in a full series.
    const uint32_t room = s->rest > s->tail + 1 ? s->rest - s->tail - 1 : 0;
    // A count of zero or less asks for all the room. With room for 79, a count of 50 reads at most
    // 50 and one of 200 at most 79.
    const uint32_t count = num > 0 && static_cast<uint32_t>(num) < room ? static_cast<uint32_t>(num) : room;
    const int32_t n = net_recv(net_port_socket(port), s, count, net_read_timeout_ms(port), port_async_bits(port));
    if (n == NET_WOULD_BLOCK) would_block(port);
    if (n > 0) {
        s->tail += static_cast<uint32_t>(n);
        term_series(s);
    }
    return count_answer(n);
}

Value* write_command(const Value& port, const Value& data) {
    if (!is_series_type(data.type) || is_block_type(data.type)) raise_invalid_arg(data);
    const Series* s = series_of(data);
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t left = units_left(s, index_of(data));
    // Unlike in a read, zero means zero here and only a negative count means everything from the
    // index on. With 10 units left, 4 sends 4, while -1 and 25 both send 10.
    const uint32_t count = num >= 0 && static_cast<uint32_t>(num) < left ? static_cast<uint32_t>(num) : left;
    const int socket = net_port_socket(port);
    const int32_t n = is_tcp(port)
                          ? net_send(socket, s, index_of(data), count, net_timeout_ms(port), port_async_bits(port))
                          : net_sendto(port, socket, s, index_of(data), count);
    if (n == NET_WOULD_BLOCK) would_block(port);
    return count_answer(n);
}

// One datagram, of exactly its size.
Value* copy_command(const Value& port) {
    const int socket = net_port_socket(port);
    const uint32_t async = port_async_bits(port);
    const int64_t timeout = net_read_timeout_ms(port);
    // Each round first asks for the size of the next datagram, so that the string can be made to
    // fit before anything is received.
    for (;;) {
        const int64_t size = net_socket_next_datagram(socket);
        // An empty datagram is taken off the queue with a zero-length receive and skipped; left
        // there, it would be reported again on every round.
        if (size == 0) {
            uint8_t none;
            net_socket_recv(socket, &none, 0);
            continue;
        }
        if (size > 0) {
            // One unit more than the datagram, for the terminator. The string is saved while the
            // receive runs, and its entry is dropped before either way out.
            Series* text = make_series(static_cast<uint32_t>(size) + 1, 1);
            Value answer;
            set_series(answer, T_STRING, series_id(text));
            save_value(answer);
            const int32_t n = net_recvfrom(port, socket, text, static_cast<uint32_t>(size), timeout, async);
            restore_protect_depth(protect_depth() - 1);
            if (n < 0) raise_error(ERR_TIMEOUT);
            text->tail = static_cast<uint32_t>(n);
            term_series(text);
            return answer_value(answer);
        }
        // Errors come back as negated errno values. Only "nothing there yet" and an interrupted
        // call go on to the waiting below; any other raises the timeout error.
        if (size != -EAGAIN && size != -EWOULDBLOCK && size != -EINTR) raise_error(ERR_TIMEOUT);
        if (async & ASYNC_READ) would_block(port);
        // A zero timeout polls: with no datagram queued the answer is an empty string, not an
        // error.
        if (timeout == 0) {
            Value empty;
            set_series(empty, T_STRING, series_id(make_series(1, 1)));
            return answer_value(empty);
        }
        if (!net_wait_socket(socket, timeout, SOCKET_WANT_READ)) raise_error(ERR_TIMEOUT);
    }
}

// The argument as an insert into an empty string makes it, sent through
// the port's line-writing path.
Value* insert_command(Value* frame) {
    const Value port = frame[0];
    const Value text = inserted_text(frame);
    port_write_lines(port, text);
    restore_protect_depth(protect_depth() - 1);
    return answer_value(port);
}

// Clearing the connecting flag matters as much as closing the socket: with it set, the next open
// would try to continue a connect on a socket that is gone.
Value* close_command(const Value& port) {
    net_close_socket(net_port_socket(port));
    set_net_port_socket(port, 0);
    set_port_flags(port, port_flags(port) & ~PF_CONNECTING);
    return unset_value;
}

// A port that is not connected gets none as its status, where the listen device stores a logic
// false.
Value* query_command(const Value& port) {
    Value* status = port_field(port, PORT_STATUS);
    if (net_is_connected(net_port_socket(port)))
        set_logic(*status, true);
    else
        set_none(*status);
    return answer_value(*port_field(port, PORT_STATUS));
}

}  // namespace

Value* net_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case CMD_READ: return read_command(port, frame[1]);
    case CMD_WRITE: return write_command(port, frame[1]);
    case A_COPY: return copy_command(port);
    case A_INSERT: return insert_command(frame);
    case CMD_CLOSE: return close_command(port);
    case CMD_QUERY: return query_command(port);
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: return net_get_modes(port, frame[1]);
    case CMD_SET_MODES: return set_net_port_modes(port, frame[1]);
    default: raise_cannot_use(T_PORT, command);
    }
}

// In line mode buffered text counts only once it holds a newline: "ab" is not ready but "ab\ncd"
// is. Without line mode any unread byte will do. A port that is not direct, or is at its end, is
// always ready.
bool net_buffer_ready(const Value& port) {
    const uint32_t flags = port_flags(port);
    if (!(flags & PF_DIRECT) || (flags & PF_AT_END)) return true;
    const Value in = *state_field(port, STATE_IN_BUFFER);
    if (in.type != T_STRING) return false;
    const Series* s = series_of(in);
    const uint32_t left = units_left(s, index_of(in));
    if (left == 0) return false;
    if (!(flags & PF_LINES)) return true;
    return std::memchr(bytes_at(s, index_of(in)), '\n', left) != nullptr;
}

int net_wait_hook(WaitRequest* request, const Value& port) {
    const uint32_t bits = port_async_bits(port);
    const uint32_t flags = port_flags(port);
    // A port that ignores events, or is neither open nor connecting, still fills its request, but
    // with a kind that waits for nothing.
    if ((bits & ASYNC_IGNORE) || !(flags & (PF_OPEN | PF_CONNECTING))) {
        request->kind = WAIT_NONE;
        return WAIT_REQUEST_FILLED;
    }
    uint32_t interest = bits & (ASYNC_READ | ASYNC_WRITE | ASYNC_ACCEPT | ASYNC_CONNECT);
    if (interest == 0) interest = ASYNC_READ;
    // Bytes already read ahead have left the socket, which may never signal again for them, so the
    // buffer is checked before a socket wait is set up.
    if ((interest & ASYNC_READ) && net_buffer_ready(port)) return WAIT_READY_NOW;
    make_socket_wait_record(request, nullptr, net_port_socket(port), interest);
    return WAIT_REQUEST_FILLED;
}
