/*
 * Puts the system's socket calls behind plain functions that return errors as values. Callers hold
 * addresses and ports in host byte order; to_sockaddr turns them into network order, and
 * from_sockaddr and from_storage turn them back. Many calls pass the system's result through
 * answer, while the bool functions and socket_pending_error report failure in their own way. As
 * the sockets do not block, -EAGAIN and -EINPROGRESS mean "not yet" rather than a broken socket.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

sockaddr_in to_sockaddr(NetEndpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

NetEndpoint from_sockaddr(const sockaddr_in& a) { return NetEndpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// An address of any family: IPv4 as it is, an IPv4-mapped IPv6 address as
// its IPv4 part, anything else (IPv6, Unix) as 0.0.0.0 with its port or 0.
NetEndpoint from_storage(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return from_sockaddr(reinterpret_cast<const sockaddr_in&>(a));
    if (a.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        uint32_t v4 = 0;
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
            std::memcpy(&v4, a6.sin6_addr.s6_addr + 12, 4);
            v4 = ntohl(v4);
        }
        return NetEndpoint{v4, ntohs(a6.sin6_port)};
    }
    return NetEndpoint{0, 0};
}

// Reads errno, so no other call may come between the failing one and this.
int64_t answer(int64_t r) { return r < 0 ? -errno : r; }

struct OptionPlace {
    int level;
    int name;
};

OptionPlace option_place(NetSocketOption option) {
    switch (option) {
    case NET_OPT_BROADCAST: return {SOL_SOCKET, SO_BROADCAST};
    case NET_OPT_TYPE_OF_SERVICE: return {IPPROTO_IP, IP_TOS};
    case NET_OPT_KEEP_ALIVE: return {SOL_SOCKET, SO_KEEPALIVE};
    case NET_OPT_RECEIVE_BUFFER: return {SOL_SOCKET, SO_RCVBUF};
    case NET_OPT_SEND_BUFFER: return {SOL_SOCKET, SO_SNDBUF};
    case NET_OPT_NO_DELAY: return {IPPROTO_TCP, TCP_NODELAY};
    case NET_OPT_MULTICAST_TTL: return {IPPROTO_IP, IP_MULTICAST_TTL};
    case NET_OPT_MULTICAST_LOOP: return {IPPROTO_IP, IP_MULTICAST_LOOP};
    case NET_OPT_MULTICAST_IF: return {IPPROTO_IP, IP_MULTICAST_IF};
    case NET_OPT_NONE: break;
    }
    // No protocol has level -1, so the system refuses the option and the caller gets a negated
    // errno.
    return {-1, -1};
}

}  // namespace

int net_socket_open(NetSocketKind kind) {
    const int type = kind == NET_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    const int protocol = kind == NET_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    // Both flags are set as the socket is made, so a fork and exec on another thread cannot
    // inherit it in between.
    return static_cast<int>(answer(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol)));
}

void net_socket_close(int socket) { ::close(socket); }

// After -EINPROGRESS, the outcome is read with socket_pending_error once the socket becomes
// writable.
int net_socket_connect(int socket, NetEndpoint to) {
    const sockaddr_in a = to_sockaddr(to);
    return static_cast<int>(answer(::connect(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a)));
}

// A stream may take fewer than n bytes; the result says how many, and the rest is left to the
// caller.
int64_t net_socket_send(int socket, const void* data, size_t n) {
    return answer(::send(socket, data, n, MSG_NOSIGNAL));
}

// On a stream, 0 for a non-zero n means that the peer has closed its side.
int64_t net_socket_recv(int socket, void* buffer, size_t n) { return answer(::recv(socket, buffer, n, 0)); }

int64_t net_socket_sendto(int socket, const void* data, size_t n, NetEndpoint to) {
    const sockaddr_in a = to_sockaddr(to);
    return answer(::sendto(socket, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

// A datagram longer than n is cut and its rest is lost, so net_socket_next_datagram can give the
// size first. `from` may be null, and is left alone on failure.
int64_t net_socket_recvfrom(int socket, void* buffer, size_t n, NetEndpoint* from) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int64_t r = answer(::recvfrom(socket, buffer, n, 0, reinterpret_cast<sockaddr*>(&a), &length));
    if (r >= 0 && from) *from = from_sockaddr(a);
    return r;
}

int64_t net_socket_next_datagram(int socket) {
    char byte;
    // MSG_TRUNC makes recv answer the datagram's full length although only one byte is copied:
    // 1200 waiting bytes answer 1200. An empty datagram answers 0, which differs from none
    // waiting.
    return answer(::recv(socket, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT));
}

// SO_REUSEADDR must be set before bind to affect it. With port 0 the system picks a free port,
// which net_socket_local then tells.
int net_socket_bind_any(int socket, uint16_t port, bool reuse) {
    if (reuse) {
        const int on = 1;
        if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -errno;
    }
    const sockaddr_in a = to_sockaddr(NetEndpoint{INADDR_ANY, port});
    return static_cast<int>(answer(::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a)));
}

const int net_largest_backlog = SOMAXCONN;

int net_socket_listen(int socket, int backlog) { return static_cast<int>(answer(::listen(socket, backlog))); }

int net_socket_accept(int socket, NetEndpoint* peer) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    // On Linux an accepted socket does not take over the listener's non-blocking flag, so both
    // flags are asked for here.
    const int r = ::accept4(socket, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (r < 0) return -errno;
    if (peer) *peer = from_storage(a);
    return r;
}

int net_socket_local(int socket, NetEndpoint* local) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -errno;
    *local = from_storage(a);
    return 0;
}

int net_socket_peer(int socket, NetEndpoint* peer) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -errno;
    *peer = from_storage(a);
    return 0;
}

bool net_socket_peer_text(int socket, char* buffer, size_t size) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (size == 0 || ::getpeername(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
    const void* address;
    int family = a.ss_family;
    if (family == AF_INET) {
        address = &reinterpret_cast<const sockaddr_in&>(a).sin_addr;
    } else if (family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        address = &a6.sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
            address = a6.sin6_addr.s6_addr + 12;
            family = AF_INET;
        }
    } else {
        return false;
    }
    // Fails when the text and its final null do not fit: INET_ADDRSTRLEN (16) bytes are enough for
    // IPv4, INET6_ADDRSTRLEN (46) for both.
    return ::inet_ntop(family, address, buffer, static_cast<socklen_t>(size)) != nullptr;
}

bool net_take_inherited_listener() {
    int listening = 0;
    socklen_t length = sizeof listening;
    // Fails when descriptor 0 is a terminal, file or pipe; a socket that is connected rather than
    // listening answers 0. Either way standard input is left as it was.
    if (::getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) return false;
    sockaddr_storage a{};
    length = sizeof a;
    if (::getsockname(0, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
    if (a.ss_family != AF_INET && a.ss_family != AF_INET6 && a.ss_family != AF_UNIX) return false;
    // Accepting waits in the event loop like every other socket of the program.
    const int flags = ::fcntl(0, F_GETFL);
    // Adds to the flags already set. They belong to the open socket, not the descriptor, so
    // processes sharing the listener see the change too.
    if (flags >= 0) ::fcntl(0, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(0, F_SETFD, FD_CLOEXEC);
    return true;
}

bool net_socket_is_stream(int socket) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Answers a positive errno, unlike the calls that negate it; when the query itself fails, that
// error is returned instead.
int socket_pending_error(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

int net_socket_get_option(int socket, NetSocketOption option, int32_t* value) {
    const OptionPlace place = option_place(option);
    if (option == NET_OPT_MULTICAST_IF) {
        in_addr a{};
        socklen_t length = sizeof a;
        if (::getsockopt(socket, place.level, place.name, &a, &length) != 0) return -errno;
        *value = static_cast<int32_t>(ntohl(a.s_addr));
        return 0;
    }
    // The multicast TTL and loop options may answer a single byte.
    int n = 0;
    // Goes in as 4 and comes back as the number of bytes written, which tells the two forms apart.
    socklen_t length = sizeof n;
    if (::getsockopt(socket, place.level, place.name, &n, &length) != 0) return -errno;
    *value = length == 1 ? *reinterpret_cast<unsigned char*>(&n) : n;
    return 0;
}

// A value read back may differ: Linux doubles buffer sizes, so 65536, if within the system's
// limit, reads as 131072.
int net_socket_set_option(int socket, NetSocketOption option, int32_t value) {
    const OptionPlace place = option_place(option);
    if (option == NET_OPT_MULTICAST_IF) {
        in_addr a{};
        a.s_addr = htonl(static_cast<uint32_t>(value));
        return ::setsockopt(socket, place.level, place.name, &a, sizeof a) == 0 ? 0 : -errno;
    }
    const int n = value;
    return ::setsockopt(socket, place.level, place.name, &n, sizeof n) == 0 ? 0 : -errno;
}

// Both addresses are in host order. Interface 0 (INADDR_ANY) lets the system choose one.
int net_socket_membership(int socket, bool join, uint32_t group, uint32_t interface) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = htonl(group);
    m.imr_interface.s_addr = htonl(interface);
    const int name = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return ::setsockopt(socket, IPPROTO_IP, name, &m, sizeof m) == 0 ? 0 : -errno;
}

bool net_host_name(char* buffer, size_t size) {
    if (size == 0 || ::gethostname(buffer, size) != 0) return false;
    // POSIX leaves open whether a cut name ends in a null, so the last byte is set here.
    buffer[size - 1] = 0;
    return buffer[0] != 0;
}
