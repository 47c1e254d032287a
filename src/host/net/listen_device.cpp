// The listen device: a tcp port without a host listens, and each pick
// answers a new tcp port for the next connection; a udp port without a host
// becomes a datagram port bound to its port-id.
#include "host/net/net_devices.h"
#include "host/net/net_io.h"
#include "host/net/net_port.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "host/wait.h"
#include "platform/net_socket.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t PICK_KEPT_FLAGS = PF_LINES | PF_BINARY | PF_WITH | PF_NO_WAIT;

Value listen_port_text() { return text_value("listen port", 11); }

bool scheme_is(const Value& port, const char* name) {
    const Value scheme = *port_field(port, PORT_SCHEME);
    return is_word_type(scheme.type) && symbol_is(word_symbol(scheme), name);
}

Value* open_command(const Value& port) {
    {
        const Value text = listen_port_text();
        save_value(text);
        check_security(SECURITY_WRITE, SECURE_NET, text);
        restore_protect_depth(protect_depth() - 1);
    }
    const Value id = *port_field(port, PORT_PORT_ID);
    uint32_t flags = port_flags(port) | PF_DIRECT | PF_PASS_THRU;
    if (id.type == T_WORD && symbol_is(word_symbol(id), "fastcgi-listen")) {
        // The FastCGI server takes such a port over; it has no socket of its own.
        set_net_port_socket(port, 0);
        set_port_flags(port, flags);
        return unset_value;
    }
    const int socket = net_open_socket(*port_field(port, PORT_SCHEME));
    if (socket < 0) raise_error_arg(ERR_SOCKET_OPEN, listen_port_text());
    set_net_port_socket(port, socket);
    const Value backlog = *port_field(port, PORT_BACKLOG);
    const int32_t r = net_listen(port, socket, id.type == T_INTEGER ? as_integer(id) : 0,
                                 // Without a backlog of its own a server takes the largest queue: a burst of
                                 // clients beyond a short one waits unanswered until it gives up.
                                 backlog.type == T_INTEGER ? as_integer(backlog) : net_largest_backlog);
    if (r != 0) {
        net_close_socket(socket);
        set_net_port_socket(port, 0);
        raise_error_arg(ERR_SOCKET_OPEN, listen_port_text());
    }
    if (!scheme_is(port, "tcp")) {
        flags |= PF_OPEN | PF_READ | PF_WRITE;
        set_state_integer(port, STATE_FUNC, find_device(word_symbol(*port_field(port, PORT_SCHEME))));
    }
    set_port_flags(port, flags);
    return unset_value;
}

// A new tcp port, made as a script would make one, that the accepted
// connection then fills.
Value connection_port(const Value& listener) {
    GcHold hold;
    const Value port = make_tcp_port();
    // Made without a host, the port's init took it for a listener.
    set_state_integer(port, STATE_FUNC, find_device(intern_symbol("tcp")));
    *port_field(port, PORT_TIMEOUT) = *port_field(listener, PORT_TIMEOUT);
    return port;
}

Value* pick_command(const Value& listener) {
    const uint32_t depth = protect_depth();
    const Value port = connection_port(listener);
    save_value(port);
    const int socket = net_accept(net_port_socket(listener), port, port_async_bits(listener));
    if (socket == NET_WOULD_BLOCK) raise_error_arg(ERR_WOULD_BLOCK, listener);
    if (socket < 0) raise_error_arg(ERR_NO_CONNECT, listen_port_text());
    set_net_port_socket(port, socket);
    const uint32_t kept = port_flags(listener) & PICK_KEPT_FLAGS;
    set_port_flags(port, kept | PF_DIRECT | PF_OPEN | PF_READ | PF_WRITE);
    const Value with = *state_field(listener, STATE_WITH);
    if ((kept & PF_WITH) && is_string_type(with.type)) {
        *state_field(port, STATE_WITH) = with;
    } else {
        const Value crlf = text_value("\r\n", 2);
        *state_field(port, STATE_WITH) = crlf;
    }
    remember_open_port(port);
    restore_protect_depth(depth);
    return answer_value(port);
}

Value* query_command(const Value& port) {
    set_logic(*port_field(port, PORT_STATUS), net_is_connected(net_port_socket(port)));
    return answer_value(*port_field(port, PORT_STATUS));
}

}  // namespace

Value* listen_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT:
        init_net_port(port, frame[1]);
        return unset_value;
    case CMD_OPEN: return open_command(port);
    case A_PICK: return pick_command(port);
    case CMD_CLOSE:
        net_close_socket(net_port_socket(port));
        set_net_port_socket(port, 0);
        return unset_value;
    case CMD_QUERY: return query_command(port);
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: return net_get_modes(port, frame[1]);
    case CMD_SET_MODES: return net_set_modes(port, frame[1]);
    default: raise_cannot_use(T_PORT, command);
    }
}

int listen_wait_hook(WaitRequest* request, const Value& port) {
    make_socket_wait_record(request, nullptr, net_port_socket(port), SOCKET_WANT_ACCEPT);
    return WAIT_REQUEST_FILLED;
}
