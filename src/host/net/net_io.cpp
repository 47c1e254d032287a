/*
 * Carries out the socket work of script ports on non-blocking sockets and lets the wait loop run
 * while an operation cannot go on yet. Connect, send, receive and accept share one shape: try the
 * system call, return its result or a failure, and otherwise either answer would-block for an
 * async port or wait in net_wait_socket and try again. Sockets come from net_open_socket or
 * net_accept, which give them the slot that the mode and error calls refer to. Addresses learned
 * on the way go into the port's fields, where net_sendto later reads its target.
 */
#include "host/net/net_io.h"

#include <cerrno>
#include <string>

#include "host/console_status.h"
#include "host/paths.h"
#include "host/net/dns_requests.h"
#include "host/net/net_port.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/net_socket.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t PIECE_LIMIT = 32000;
constexpr size_t HOST_NAME_ROOM = 256;

bool started;
bool multicast;

// The platform calls answer failures as negated errno values. An interrupted call counts as one to
// repeat, so a signal during a read is not taken for a failure.
bool would_block(int64_t r) { return r == -EAGAIN || r == -EWOULDBLOCK || r == -EINTR; }

// A wait's records go back to the free list however the wait ends.
struct SocketWait {
    WaitList list{};
    ~SocketWait() { free_wait_list(list); }
    WaitRequest* add() {
        WaitRequest* r = new_wait_request();
        append_wait_request(list, r);
        return r;
    }
};

void set_field_address(const Value& port, uint32_t field, uint32_t address) {
    *port_field(port, field) = address_tuple(address);
}
void set_field_port(const Value& port, uint32_t field, uint16_t n) { set_integer(*port_field(port, field), n); }

// system/network/host and host-address, as far as the name resolves.
void note_host(const std::string& name) {
    Value* network = system_field(SYS_NETWORK);
    if (!network || network->type != T_OBJECT) return;
    const Value text = text_value(name.data(), static_cast<uint32_t>(name.size()));
    if (Value* field = object_field(*network, "host")) *field = text;
    const uint32_t address = lookup_address_of_name(name);
    if (Value* field = object_field(*network, "host-address"); field && address != 0) *field = address_tuple(address);
}

}  // namespace

void net_init() {
    if (started) return;
    started = true;
    reset_socket_table();
    char name[HOST_NAME_ROOM];
    if (net_host_name(name, sizeof name)) note_host(name);
    // Multicast counts as supported when a throwaway datagram socket can report its multicast TTL.
    // With no probe socket the answer stays false, and the multicast rows of the modes table drop
    // out.
    const int probe = net_socket_open(NET_DATAGRAM);
    int32_t ttl = 0;
    multicast = probe >= 0 && net_socket_get_option(probe, NET_OPT_MULTICAST_TTL, &ttl) == 0;
    if (probe >= 0) net_socket_close(probe);
}

bool multicast_supported() { return multicast; }

int net_open_socket(const Value& scheme) {
    net_init();
    NetSocketKind kind;
    if (is_word_type(scheme.type) && symbol_is(word_symbol(scheme), "tcp")) {
        kind = NET_STREAM;
    } else if (is_word_type(scheme.type) && symbol_is(word_symbol(scheme), "udp")) {
        kind = NET_DATAGRAM;
    } else {
        raise_invalid_spec(scheme);
    }
    const int socket = net_socket_open(kind);
    if (socket < 0) return -1;
    // Without a slot the socket could not be waited for, so it is closed here; the caller gets -1
    // and has nothing to release.
    if (!add_socket_slot(socket)) {
        net_socket_close(socket);
        return -1;
    }
    // A datagram socket goes straight to read mode because it needs no connection; a stream has no
    // mode until net_connect or net_listen sets one.
    set_socket_mode(socket, kind == NET_DATAGRAM ? SOCKET_READ : SOCKET_NONE);
    return socket;
}

void net_close_socket(int socket) {
    if (socket <= 0) return;
    // The slot goes first: once closed, the descriptor number may be given to a new socket at
    // once, and removing the slot then could hit the wrong one.
    remove_socket_slot(socket);
    net_socket_close(socket);
}

int net_wait_socket(int socket, int64_t timeout_ms, uint32_t interest) {
    SocketWait wait;
    // The timer request is not looked at afterwards: when neither Escape nor the socket request
    // fired, the answer is 0, which callers take as a time-out.
    if (timeout_ms > 0) set_timer_request(wait.add(), timeout_ms);
    WaitRequest* escape = wait.add();
    escape->kind = WAIT_ESCAPE;
    WaitRequest* request = wait.add();
    make_socket_wait_record(request, nullptr, socket, interest);
    wait_ports(wait.list);
    if (escape->flags & WAIT_FIRED) {
        print_escape_message();
        halt_evaluation();
    }
    return (request->flags & WAIT_FIRED) ? 1 : 0;
}

void set_net_port_ends(const Value& port, int socket) {
    NetEndpoint end{};
    if (net_socket_local(socket, &end) == 0) {
        set_field_address(port, PORT_LOCAL_IP, end.address);
        set_field_port(port, PORT_LOCAL_PORT, end.port);
    }
    if (net_socket_peer(socket, &end) == 0) {
        set_field_address(port, PORT_REMOTE_IP, end.address);
        set_field_port(port, PORT_REMOTE_PORT, end.port);
    }
}

int32_t net_connect(const Value& port, int socket, int64_t timeout_ms, uint32_t async) {
    const Value host = *port_field(port, PORT_HOST);
    uint32_t address = 0;
    if (host.type == T_TUPLE) {
        address = tuple_address(host);
    } else if (is_string_type(host.type)) {
        if (!dns_request_available()) return NET_NO_LOOKUP;
        address = lookup_address_of_name(value_text(host));
    } else {
        return NET_NO_ADDRESS;
    }
    if (address == 0) return NET_NO_ADDRESS;
    const Value id = *port_field(port, PORT_PORT_ID);
    const NetEndpoint to{address, static_cast<uint16_t>(id.type == T_INTEGER ? as_integer(id) : 0)};
    // A datagram socket makes no connection here: the target is written to remote-ip and
    // remote-port, from which net_sendto takes it.
    if (!net_socket_is_stream(socket)) {
        set_field_address(port, PORT_REMOTE_IP, to.address);
        set_field_port(port, PORT_REMOTE_PORT, to.port);
        return 0;
    }
    set_socket_mode(socket, SOCKET_CONNECT);
    for (;;) {
        // The first call normally starts the connection and reports EINPROGRESS. After a wait
        // without error the loop calls again, and 0 or EISCONN then confirms that the connection
        // is made.
        const int r = net_socket_connect(socket, to);
        if (r == 0 || r == -EISCONN) break;
        if (!(r == -EINPROGRESS || r == -EALREADY || r == -EAGAIN || r == -EINTR)) return IO_FAILED;
        if (async & ASYNC_CONNECT) return NET_WOULD_BLOCK;
        // Running out of time is a plain failure here, where net_send and net_recv raise
        // ERR_TIMEOUT.
        if (!net_wait_socket(socket, timeout_ms, SOCKET_WANT_CONNECT)) return IO_FAILED;
        // A connection that the peer took and reset before the wait looked is
        // made: the reset is its first read's error, as when it comes later.
        const int error = socket_error(socket);
        if (error == ECONNRESET || error == EPIPE) break;
        if (error != 0) return IO_FAILED;
    }
    set_socket_mode(socket, SOCKET_READ);
    set_net_port_ends(port, socket);
    return 0;
}

int32_t net_send(int socket, const Series* data, uint32_t index, uint32_t count, int64_t timeout_ms, uint32_t async) {
    NetEndpoint peer{};
    if (net_socket_peer(socket, &peer) != 0) return IO_FAILED;
    uint32_t sent = 0;
    while (sent < count) {
        if (socket_error(socket) != 0) return IO_FAILED;
        // A count of 70000 goes out as 32000, 32000 and 6000 if each piece is taken whole; after a
        // short send the next piece starts at the first byte not yet taken.
        const uint32_t piece = count - sent < PIECE_LIMIT ? count - sent : PIECE_LIMIT;
        set_socket_mode(socket, SOCKET_WRITE);
        // The bytes are found again after every wait: a callback may have moved them.
        const int64_t r = net_socket_send(socket, bytes_at(data, index + sent), piece);
        set_socket_mode(socket, SOCKET_READ);
        if (r >= 0) {
            sent += static_cast<uint32_t>(r);
            continue;
        }
        if (!would_block(r)) return IO_FAILED;
        // An async caller must compare the answer with its count: bytes already taken are reported
        // as a short count, and NET_WOULD_BLOCK means that none were.
        if (async & ASYNC_WRITE) return sent ? static_cast<int32_t>(sent) : NET_WOULD_BLOCK;
        if (!net_wait_socket(socket, timeout_ms, SOCKET_WANT_WRITE)) raise_error(ERR_TIMEOUT);
    }
    return static_cast<int32_t>(sent);
}

int32_t net_recv(int socket, Series* into, uint32_t count, int64_t timeout_ms, uint32_t async) {
    if (count == 0) return 0;
    if (count > PIECE_LIMIT) count = PIECE_LIMIT;
    set_socket_mode(socket, SOCKET_READ);
    for (;;) {
        // A wait that saw the connection fail took its error from the socket,
        // which then reads as a clean end; the slot kept it.
        if (socket_error(socket) != 0) return IO_FAILED;
        // The caller must have room for count bytes past the tail and moves the tail itself by the
        // count returned. The place is worked out anew on every pass, as the wait below runs other
        // code.
        const int64_t r = net_socket_recv(socket, bytes_at(into, into->tail), count);
        if (r >= 0) return static_cast<int32_t>(r);
        if (!would_block(r)) return IO_FAILED;
        // The async bit is tested before the zero time-out, so an async port that is also no-wait
        // gets NET_WOULD_BLOCK and not IO_WOULD_BLOCK.
        if (async & ASYNC_READ) return NET_WOULD_BLOCK;
        if (timeout_ms == 0) return IO_WOULD_BLOCK;
        if (!net_wait_socket(socket, timeout_ms, SOCKET_WANT_READ)) raise_error(ERR_TIMEOUT);
    }
}

int32_t net_sendto(const Value& port, int socket, const Series* data, uint32_t index, uint32_t count) {
    const Value ip = *port_field(port, PORT_REMOTE_IP);
    const Value id = *port_field(port, PORT_REMOTE_PORT);
    // Both remote fields must be filled beforehand, for instance by net_connect or by an earlier
    // net_recvfrom; otherwise the send fails without a system call.
    if (ip.type != T_TUPLE || id.type != T_INTEGER) return IO_FAILED;
    const NetEndpoint to{tuple_address(ip), static_cast<uint16_t>(as_integer(id))};
    const int64_t r = net_socket_sendto(socket, bytes_at(data, index), count, to);
    // The system binds an unbound datagram socket on its first send, so the local port is known
    // after the call and not before.
    NetEndpoint local{};
    if (net_socket_local(socket, &local) == 0) {
        set_field_address(port, PORT_LOCAL_IP, local.address);
        set_field_port(port, PORT_LOCAL_PORT, local.port);
    }
    return r < 0 ? IO_FAILED : static_cast<int32_t>(r);
}

int32_t net_recvfrom(const Value& port, int socket, Series* into, uint32_t count, int64_t timeout_ms, uint32_t async) {
    for (;;) {
        NetEndpoint from{};
        const int64_t r = net_socket_recvfrom(socket, bytes_at(into, into->tail), count, &from);
        if (r > 0) {
            // The sender replaces the port's remote fields, so a following net_sendto on the same
            // port replies to that sender.
            set_field_address(port, PORT_REMOTE_IP, from.address);
            set_field_port(port, PORT_REMOTE_PORT, from.port);
            NetEndpoint local{};
            if (net_socket_local(socket, &local) == 0) {
                set_field_address(port, PORT_LOCAL_IP, local.address);
                set_field_port(port, PORT_LOCAL_PORT, local.port);
            }
            return static_cast<int32_t>(r);
        }
        if (r == 0) continue;
        if (!would_block(r)) return IO_FAILED;
        if (async & ASYNC_READ) return NET_WOULD_BLOCK;
        if (!net_wait_socket(socket, timeout_ms, SOCKET_WANT_READ)) raise_error(ERR_TIMEOUT);
    }
}

int32_t net_listen(const Value& port, int socket, int32_t port_id, int32_t backlog) {
    if (backlog < 1) {
        Value n;
        set_integer(n, backlog);
        raise_error_arg(ERR_OUT_OF_RANGE, n);
    }
    const bool stream = net_socket_is_stream(socket);
    // The range is checked before the cast to 16 bits, which would turn 65536 into 0 and bind a
    // port of the system's choice.
    if (port_id < 0 || port_id > 65535) return IO_FAILED;
    if (net_socket_bind_any(socket, static_cast<uint16_t>(port_id), stream) != 0) return IO_FAILED;
    if (stream) {
        if (net_socket_listen(socket, backlog) != 0) return IO_FAILED;
        set_socket_mode(socket, SOCKET_ACCEPT);
    }
    NetEndpoint local{};
    if (net_socket_local(socket, &local) == 0) {
        // A port_id of 0 lets the system choose, so the number really bound is read back into
        // port-id and local-port.
        set_field_port(port, PORT_PORT_ID, local.port);
        set_field_address(port, PORT_LOCAL_IP, local.address);
        set_field_port(port, PORT_LOCAL_PORT, local.port);
    }
    return 0;
}

int net_accept(int socket, const Value& port, uint32_t async) {
    for (;;) {
        NetEndpoint peer{};
        const int r = net_socket_accept(socket, &peer);
        if (r >= 0) {
            // No port holds the new socket yet, so without a slot it has to be closed here or it
            // would leak.
            if (!add_socket_slot(r)) {
                net_socket_close(r);
                return IO_FAILED;
            }
            set_socket_mode(r, SOCKET_READ);
            set_field_address(port, PORT_HOST, peer.address);
            set_field_port(port, PORT_PORT_ID, peer.port);
            set_net_port_ends(port, r);
            return r;
        }
        // A connection that went away before it was taken is no failure of the listener.
        if (!(would_block(r) || r == -ECONNABORTED || r == -EPROTO)) return IO_FAILED;
        if (async & ASYNC_ACCEPT) return NET_WOULD_BLOCK;
        // Accepting has no time limit, so the answer is not needed: the loop tries accept again
        // after the wait, and Escape halts inside it.
        net_wait_socket(socket, -1, SOCKET_WANT_ACCEPT);
    }
}

bool net_is_connected(int socket) {
    NetEndpoint peer{};
    return socket > 0 && net_socket_peer(socket, &peer) == 0;
}
