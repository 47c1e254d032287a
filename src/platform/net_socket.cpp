#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in to_sockaddr(NetEndpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

NetEndpoint from_sockaddr(const sockaddr_in& a) { return NetEndpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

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
    return {-1, -1};
}

}  // namespace

int net_socket_open(NetSocketKind kind) {
    const int type = kind == NET_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    const int protocol = kind == NET_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    return static_cast<int>(answer(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol)));
}

void net_socket_close(int socket) { ::close(socket); }

int net_socket_connect(int socket, NetEndpoint to) {
    const sockaddr_in a = to_sockaddr(to);
    return static_cast<int>(answer(::connect(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a)));
}

int64_t net_socket_send(int socket, const void* data, size_t n) {
    return answer(::send(socket, data, n, MSG_NOSIGNAL));
}

int64_t net_socket_recv(int socket, void* buffer, size_t n) { return answer(::recv(socket, buffer, n, 0)); }

int64_t net_socket_sendto(int socket, const void* data, size_t n, NetEndpoint to) {
    const sockaddr_in a = to_sockaddr(to);
    return answer(::sendto(socket, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int64_t net_socket_recvfrom(int socket, void* buffer, size_t n, NetEndpoint* from) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int64_t r = answer(::recvfrom(socket, buffer, n, 0, reinterpret_cast<sockaddr*>(&a), &length));
    if (r >= 0 && from) *from = from_sockaddr(a);
    return r;
}

int64_t net_socket_next_datagram(int socket) {
    char byte;
    return answer(::recv(socket, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT));
}

int net_socket_bind_any(int socket, uint16_t port, bool reuse) {
    if (reuse) {
        const int on = 1;
        if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return -errno;
    }
    const sockaddr_in a = to_sockaddr(NetEndpoint{INADDR_ANY, port});
    return static_cast<int>(answer(::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a)));
}

int net_socket_listen(int socket, int backlog) { return static_cast<int>(answer(::listen(socket, backlog))); }

int net_socket_accept(int socket, NetEndpoint* peer) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int r = ::accept4(socket, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (r < 0) return -errno;
    if (peer) *peer = from_sockaddr(a);
    return r;
}

int net_socket_local(int socket, NetEndpoint* local) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -errno;
    *local = from_sockaddr(a);
    return 0;
}

int net_socket_peer(int socket, NetEndpoint* peer) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -errno;
    *peer = from_sockaddr(a);
    return 0;
}

bool net_socket_is_stream(int socket) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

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
    socklen_t length = sizeof n;
    if (::getsockopt(socket, place.level, place.name, &n, &length) != 0) return -errno;
    *value = length == 1 ? *reinterpret_cast<unsigned char*>(&n) : n;
    return 0;
}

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

int net_socket_membership(int socket, bool join, uint32_t group, uint32_t interface) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = htonl(group);
    m.imr_interface.s_addr = htonl(interface);
    const int name = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return ::setsockopt(socket, IPPROTO_IP, name, &m, sizeof m) == 0 ? 0 : -errno;
}

bool net_host_name(char* buffer, size_t size) {
    if (size == 0 || ::gethostname(buffer, size) != 0) return false;
    buffer[size - 1] = 0;
    return buffer[0] != 0;
}
