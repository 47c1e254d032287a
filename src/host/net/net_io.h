// The socket operations of the network devices: each socket has a slot in
// the wait loop's table, and every wait for a connect, a read, a write or a
// connection runs the wait loop with the socket, the time-out and Escape, so
// that the rest of the program goes on while a script waits.
#pragma once
#include <cstdint>

#include "runtime/series.h"
#include "runtime/value.h"

// Starts the network on first use: the slot table, system/network, the
// multicast probe.
void net_init();
// Whether the multicast options work here (known once the network started).
bool multicast_supported();

// A non-blocking socket of the scheme (505 for one other than tcp and udp)
// with its slot; -1 when no socket or slot can be had.
int net_open_socket(const Value& scheme);
void net_close_socket(int socket);

// Waits for the interest (SOCKET_WANT_* bits) with a time-out in ms (-1 or 0:
// none): 1 ready, 0 timed out. Escape prints its message and halts.
int net_wait_socket(int socket, int64_t timeout_ms, uint32_t interest);

// Connects the port's socket to its host and port-id and fills the port's
// local and remote fields: 0, -1 failure, NET_NO_ADDRESS, NET_NO_LOOKUP, NET_WOULD_BLOCK.
int32_t net_connect(const Value& port, int socket, int64_t timeout_ms, uint32_t async);
// Up to `count` bytes of the series from `index`, in pieces of at most 32000:
// the count sent; -1 failure; NET_WOULD_BLOCK with the write bit and
// nothing sent. A wait for room beyond the time-out raises 512.
int32_t net_send(int socket, const Series* data, uint32_t index, uint32_t count, int64_t timeout_ms, uint32_t async);
// One receive of at most `count` bytes (and 32000) at the series' tail, the
// tail left alone: the count (0 the peer closed), -1, NET_WOULD_BLOCK with
// the read bit, IO_WOULD_BLOCK with a time-out of 0; 512 on time-out.
int32_t net_recv(int socket, Series* into, uint32_t count, int64_t timeout_ms, uint32_t async);
// One datagram to the port's remote-ip and remote-port.
int32_t net_sendto(const Value& port, int socket, const Series* data, uint32_t index, uint32_t count);
// One datagram (zero-byte ones skipped), its sender in remote-ip/remote-port.
int32_t net_recvfrom(const Value& port, int socket, Series* into, uint32_t count, int64_t timeout_ms, uint32_t async);
// Binds (and for a stream, listens on) the port, writing the bound port
// back; 314 for a backlog below 1. Answers 0 or -1.
int32_t net_listen(const Value& port, int socket, int32_t port_id, int32_t backlog);
// A new connection's socket in its slot, the port's fields filled from it;
// -1 failure, NET_WOULD_BLOCK with the accept bit.
int net_accept(int socket, const Value& port, uint32_t async);

// Whether the socket has a peer.
bool net_is_connected(int socket);
// The local and remote ends of a socket into the port's fields.
void set_net_port_ends(const Value& port, int socket);
