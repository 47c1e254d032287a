// The dns device: a read looks the host up (a name gives its address, an
// address its name, no host the machine's name); a dns:///async port takes
// questions by insert, is waited on, and answers by copy.
#include <cstring>
#include <string>

#include "host/net/dns_device.h"
#include "host/net/dns_requests.h"
#include "host/net/net_io.h"
#include "host/net/net_port.h"
#include "host/paths.h"
#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/net_socket.h"
#include "runtime/datatypes.h"
#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/scan_values.h"

namespace {

constexpr size_t HOST_NAME_ROOM = 256;
// The async bits are the port's state: neither bit is a plain port that looks up on copy,
// ASYNC_WRITE alone is an async port ready for a question, and both together mean a question is
// under way.
constexpr uint32_t ASYNC_PENDING = ASYNC_READ | ASYNC_WRITE;

bool digits_and_dots(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

int request_id(const Value& port) {
    const Value misc = *state_field(port, STATE_MISC);
    if (misc.type != T_INTEGER) raise_invalid_spec(misc);
    return as_integer(misc);
}

Value* open_command(const Value& port) {
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_PASS_THRU);
    const Value host = *port_field(port, PORT_HOST);
    if (!is_string_type(host.type)) return unset_value;
    const std::string text = value_text(host);
    const size_t slash = text.find('/');
    // What follows the first slash decides: "async" takes a request now and keeps its id in the
    // port's state until close, and anything else leaves a plain port.
    if (slash == std::string::npos || str_icmp(text.c_str() + slash + 1, "async") != 0) return unset_value;
    const int id = new_dns_request();
    if (id < 0) raise_error_arg(ERR_SOCKET_OPEN, host);
    set_port_async_modes(port, ASYNC_WRITE);
    set_integer(*state_field(port, STATE_MISC), id);
    return unset_value;
}

Value* copy_command(const Value& port) {
    const uint32_t bits = port_async_bits(port);
    if (!(bits & ASYNC_WRITE)) return answer_value(dns_lookup(*port_field(port, PORT_HOST)));
    // Ready but with no question asked, so there is no answer to copy.
    if (!(bits & ASYNC_READ)) raise_cannot_use(T_PORT, A_COPY);
    // With PF_NO_WAIT an unfinished lookup raises an error here, before the state is changed, so
    // both bits stay set and the copy can be tried again.
    const Value answer = dns_result(request_id(port), !has_flag(port, PF_NO_WAIT));
    if (answer.type == T_INTEGER && as_integer(answer) == NET_WOULD_BLOCK) raise_error_arg(ERR_WOULD_BLOCK, port);
    set_port_async_modes(port, ASYNC_WRITE);
    // Any other integer is a failed lookup and gives none; the port is already back in its ready
    // state for the next question.
    if (answer.type == T_INTEGER) return none_value;
    return answer_value(answer);
}

Value* insert_command(Value* frame) {
    const Value port = frame[0];
    // One question at a time: a plain port and one whose answer has not been copied are both
    // refused.
    if (port_async_bits(port) != ASYNC_WRITE) raise_cannot_use(T_PORT, A_INSERT);
    const Value text = inserted_text(frame);
    start_dns_lookup(request_id(port), text);
    restore_protect_depth(protect_depth() - 1);
    // Set only after the lookup has started, since a malformed question raises an error in
    // start_dns_lookup and the port must then still be ready for another.
    set_port_async_modes(port, ASYNC_PENDING);
    return answer_value(port);
}

Value* close_command(const Value& port) {
    // Both async states have this bit, so the request is given back even with a question under
    // way. Clearing the modes keeps a second close from freeing the same id again.
    if (port_async_bits(port) & ASYNC_WRITE) {
        free_dns_request(request_id(port));
        set_none(*port_field(port, PORT_ASYNC_MODES));
    }
    return unset_value;
}

}  // namespace

DnsQuestion dns_question(const Value& question) {
    if (question.type == T_TUPLE) return DnsQuestion{true, tuple_address(question), ""};
    if (!is_string_type(question.type)) raise_invalid_spec(question);
    const Series* s = series_of(question);
    const uint32_t n = units_left(s, index_of(question));
    const uint8_t* bytes = bytes_at(s, index_of(question));
    // A zero byte would end the name early wherever it is read as a C string, so it is refused.
    if (std::memchr(bytes, 0, n)) raise_invalid_spec(question);
    const std::string text(reinterpret_cast<const char*>(bytes), n);
    if (digits_and_dots(text)) {
        // Only a whole address of four parts is one.
        Value tuple;
        const uint8_t* end = scan_tuple(bytes, n, tuple);
        if (!end || end != bytes + n || tuple_length(tuple) != 4) raise_invalid_spec(question);
        return DnsQuestion{true, tuple_address(tuple), ""};
    }
    return DnsQuestion{false, 0, text.substr(0, DNS_NAME_LIMIT)};
}

void start_dns_lookup(int id, const Value& question) {
    const DnsQuestion q = dns_question(question);
    if (q.reverse)
        start_reverse_lookup(id, q.address);
    else
        start_forward_lookup(id, q.name);
}

Value dns_lookup(const Value& host) {
    net_init();
    // False for an empty string or a host that is neither text nor a tuple; those ask for the
    // machine's own name and need no free request.
    const bool lookup = host.type == T_TUPLE || (is_string_type(host.type) && units_left(series_of(host), index_of(host)) > 0);
    // With every request taken by asynchronous lookups, "not found" would be a lie.
    if (lookup && !dns_request_available()) raise_error_arg(ERR_SOCKET_OPEN, host);
    if (host.type == T_TUPLE) {
        std::string name;
        if (!lookup_name_of_address(tuple_address(host), &name)) return *none_value;
        return text_value(name.data(), static_cast<uint32_t>(name.size()));
    }
    if (is_string_type(host.type) && units_left(series_of(host), index_of(host)) > 0) {
        const uint32_t address = lookup_address_of_name(value_text(host).substr(0, DNS_NAME_LIMIT));
        // Address 0 stands for a name that was not found, so it becomes none and not the tuple
        // 0.0.0.0.
        return address ? address_tuple(address) : *none_value;
    }
    char name[HOST_NAME_ROOM];
    if (net_host_name(name, sizeof name)) return text_value(name, static_cast<uint32_t>(std::strlen(name)));
    return text_value("localhost", 9);
}

Value* dns_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT:
        init_net_port(port, frame[1]);
        return unset_value;
    case CMD_OPEN: return open_command(port);
    case A_COPY: return copy_command(port);
    case A_INSERT: return insert_command(frame);
    case CMD_CLOSE: return close_command(port);
    case CMD_AWAKE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

int dns_wait_hook(WaitRequest* request, const Value& port) {
    // Only a question under way gives something to wait for. The request still counts as filled,
    // with WAIT_NONE, for a plain port or one that is merely ready.
    if (port_async_bits(port) != ASYNC_PENDING) {
        request->kind = WAIT_NONE;
        return WAIT_REQUEST_FILLED;
    }
    request->kind = WAIT_DNS;
    request->param = request_id(port);
    return WAIT_REQUEST_FILLED;
}
