// Sockets as the network devices use them, over POSIX sockets. Every socket
// made here is IPv4, non-blocking and closed on exec (a listener that a web
// server hands over may be of another family). Calls answer a result of 0
// or more, or the negated errno; nothing here raises or waits.
#pragma once
#include <cstddef>
#include <cstdint>

// An IPv4 address in host order (a.b.c.d is a << 24 | b << 16 | c << 8 | d) and a port.
struct NetEndpoint {
    uint32_t address;
    uint16_t port;
};

enum NetSocketKind : int { NET_STREAM, NET_DATAGRAM };

int net_socket_open(NetSocketKind kind);
void net_socket_close(int socket);
// 0, or -errno (-EINPROGRESS while a stream connect goes on).
int net_socket_connect(int socket, NetEndpoint to);
// Never raises SIGPIPE: a closed peer answers -EPIPE.
int64_t net_socket_send(int socket, const void* data, size_t n);
int64_t net_socket_recv(int socket, void* buffer, size_t n);
int64_t net_socket_sendto(int socket, const void* data, size_t n, NetEndpoint to);
int64_t net_socket_recvfrom(int socket, void* buffer, size_t n, NetEndpoint* from);
// The size of the next datagram without taking it; -EAGAIN when none waits.
int64_t net_socket_next_datagram(int socket);
// Binds any local address; `reuse` sets SO_REUSEADDR first.
int net_socket_bind_any(int socket, uint16_t port, bool reuse);
int net_socket_listen(int socket, int backlog);
// The system's largest listen queue (SOMAXCONN); the kernel lowers it to its own setting.
extern const int net_largest_backlog;
// A new connection's socket (non-blocking, closed on exec), its peer in
// `peer`. The socket may be of any family (an inherited listener): an IPv4
// address answers as it is, an IPv4-mapped one as IPv4, others as 0.0.0.0.
int net_socket_accept(int socket, NetEndpoint* peer);
int net_socket_local(int socket, NetEndpoint* local);
// -ENOTCONN when the socket has no peer.
int net_socket_peer(int socket, NetEndpoint* peer);
// The numeric text of the peer's address (IPv4-mapped ones as IPv4); false
// when the peer has no IP address (a Unix socket) or none at all.
bool net_socket_peer_text(int socket, char* buffer, size_t size);
// At start-up: whether standard input is a listening stream socket (IPv4,
// IPv6 or Unix), as a web server hands one to a FastCGI application. It is
// then made non-blocking and closed on exec.
bool net_take_inherited_listener();
bool net_socket_is_stream(int socket);
// The error pending on a socket (SO_ERROR), cleared by the asking; 0 for none.
int socket_pending_error(int socket);

// The options that scripts reach through get-modes and set-modes.
enum NetSocketOption : int {
    NET_OPT_BROADCAST, NET_OPT_TYPE_OF_SERVICE, NET_OPT_KEEP_ALIVE, NET_OPT_RECEIVE_BUFFER, NET_OPT_SEND_BUFFER,
    NET_OPT_NO_DELAY, NET_OPT_MULTICAST_TTL, NET_OPT_MULTICAST_LOOP, NET_OPT_MULTICAST_IF,
    NET_OPT_NONE,  // a mode that is no socket option: every call on it fails
};
// Integer and flag options as an int; the multicast interface as an address.
int net_socket_get_option(int socket, NetSocketOption option, int32_t* value);
int net_socket_set_option(int socket, NetSocketOption option, int32_t value);
int net_socket_membership(int socket, bool join, uint32_t group, uint32_t interface);

// The machine's host name, or an empty text.
bool net_host_name(char* buffer, size_t size);
