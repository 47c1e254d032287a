// What the network-like ports share: the init of their url or spec, the
// `misc` block that holds the socket, their time-outs and async modes.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// The bits of the `async-modes` words.
constexpr uint32_t ASYNC_READ = 1;
constexpr uint32_t ASYNC_WRITE = 2;
constexpr uint32_t ASYNC_ACCEPT = 4;
constexpr uint32_t ASYNC_CONNECT = 8;
constexpr uint32_t ASYNC_IGNORE = 16;

// Device answers past the shared ones of port.h.
constexpr int32_t NET_NO_ADDRESS = -2;
constexpr int32_t NET_WOULD_BLOCK = -3;
constexpr int32_t NET_NO_LOOKUP = -5;  // every lookup request is taken

// The cells of `misc`.
enum NetMisc : uint32_t { MISC_SOCKET = 0, MISC_GROUPS = 1, MISC_SPARE = 2 };

// The common init: host and port-id from a url!, a numeric host made a
// tuple, `misc` made. 505 for a url with NUL or a host of no use.
void init_net_port(const Value& port, const Value& spec);

// A tcp port made as `make port! [scheme: 'tcp]` makes one, its init run
// (an error of the init is raised). Made without a host, the port's init
// takes it for a listener.
Value make_tcp_port();

Value* net_misc(const Value& port, uint32_t cell);
// The socket in `misc`; 0 before open (505 when misc is no net block).
int net_port_socket(const Value& port);
void set_net_port_socket(const Value& port, int socket);

// The bits of a word or block of the words; 305 for any other word.
uint32_t async_bits(const Value& modes);
uint32_t port_async_bits(const Value& port);
// A block of the words of the bits, or none.
Value async_modes_value(uint32_t bits);
void set_port_async_modes(const Value& port, uint32_t bits);

// The port's time-out in milliseconds: its `timeout` field when an integer,
// else the default scheme's. -1 means no limit.
int64_t net_timeout_ms(const Value& port);
// The time-out of a read: 0 on a no-wait port.
int64_t net_read_timeout_ms(const Value& port);

// A 4-byte tuple of an address in host order, and back (missing parts are 0).
Value address_tuple(uint32_t address);
uint32_t tuple_address(const Value& tuple);
// A string! of the text.
Value text_value(const char* text, uint32_t length);

// The text an `insert` on the port would add, formed by running the action
// on a fresh string in the port's place (the frame is given back to the port
// however the action ends). The string is left saved on the protect stack.
Value inserted_text(Value* frame);
