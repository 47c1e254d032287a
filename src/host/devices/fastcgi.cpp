// The FastCGI ports. A `fastcgi-listen` port listens through a tcp sub-port:
// on the socket a web server handed over (FastCGI mode), or on a port number
// of its own. Each accepted connection becomes a `fastcgi` request port that
// speaks the record protocol over the connection: reading it gives the
// request body (STDIN), writing it sends STDOUT records, get-modes gives the
// CGI object of the request's parameters, and close ends the request and the
// connection.
//
// Input is pumped: bytes are read from the sub-port into the record buffer
// and each whole record is dispatched as it completes. The buffer's position
// is its first unconsumed byte; it compacts once a pump, before reading.
#include "host/devices/fastcgi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/devices/fastcgi_records.h"
#include "host/net/net_io.h"
#include "host/net/net_port.h"
#include "host/ports/buffers.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/net_socket.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/options.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t BUFFER_ROOM = 4096;
constexpr uint32_t READ_CHUNK = 4096;
constexpr uint32_t LEAST_FREE = 2049;
// A PARAMS stream longer than this ends its request.
constexpr uint32_t PARAMS_LIMIT = 1u << 20;
// Reads that the close takes of what the web server sent unasked for.
constexpr int DRAIN_READS = 64;
constexpr uint32_t REQUEST_KEPT_FLAGS = PF_BINARY | PF_LINES | PF_WITH | PF_NO_WAIT;

// The cells of `misc` on both schemes.
enum FcgiMisc : uint32_t { MISC_REQUEST = 0, MISC_RECORDS, MISC_PARAMS, MISC_STDIN, MISC_PAIRS, MISC_CELLS };

// Why a request ended: aborted by the web server or cut off by it (both
// answer 512), or a stream that broke the protocol (511).
enum RequestEnd : uint8_t { NOT_ENDED = 0, ENDED_ABORTED = 1, ENDED_OVERRUN = 2, ENDED_PARAMS_TOO_LONG = 3 };

// The first cell of `misc`, a 16-byte binary!.
struct FcgiRequestState {
    int32_t limit;       // connections and requests at a time: 1
    int32_t request_id;  // of the accepted BEGIN_REQUEST
    int32_t app_status;  // sent in END_REQUEST
    uint8_t busy;        // a BEGIN_REQUEST was accepted
    uint8_t stdin_done;
    uint8_t params_done;
    uint8_t ended;       // a RequestEnd
};
static_assert(sizeof(FcgiRequestState) == 16);

// The CGI object's fields from server-software to content-length, in order.
constexpr const char* cgi_parameters[] = {
    "SERVER_SOFTWARE", "SERVER_NAME", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD",  "PATH_INFO",   "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
    "REMOTE_HOST",     "REMOTE_ADDR", "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
    "CONTENT_TYPE",    "CONTENT_LENGTH"};
constexpr uint32_t CGI_FIELDS = sizeof cgi_parameters / sizeof cgi_parameters[0];

int32_t request_device = -1;
int32_t listen_device = -1;

Value* count_answer(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

// ---- the port's state ----------------------------------------------------------

Value make_misc() {
    GcHold hold;
    Value cells[MISC_CELLS];
    const FcgiRequestState fresh{1, 0, 0, 0, 0, 0, 0};
    set_series(cells[MISC_REQUEST], T_BINARY, series_id(make_bytes(&fresh, sizeof fresh)));
    for (uint32_t cell : {MISC_RECORDS, MISC_PARAMS, MISC_STDIN})
        set_series(cells[cell], T_BINARY, series_id(make_series(BUFFER_ROOM, 1)));
    set_series(cells[MISC_PAIRS], T_BLOCK, series_id(make_block(nullptr, 0)));
    Value misc;
    set_series(misc, T_BLOCK, series_id(make_block(cells, MISC_CELLS)));
    return misc;
}

// A cell of `misc`; 505 when a script left something else there.
Value* misc_cell(const Value& port, uint32_t cell) {
    const Value misc = *state_field(port, STATE_MISC);
    if (misc.type != T_BLOCK || series_of(misc)->tail < MISC_CELLS) raise_invalid_spec(misc);
    Value* v = block_at(series_of(misc), cell);
    if (v->type != (cell == MISC_PAIRS ? T_BLOCK : T_BINARY)) raise_invalid_spec(*v);
    if (cell == MISC_REQUEST && series_of(*v)->tail < sizeof(FcgiRequestState)) raise_invalid_spec(*v);
    if (index_of(*v) > series_of(*v)->tail) raise_invalid_spec(*v);
    return v;
}

FcgiRequestState* request_of(const Value& port) {
    return reinterpret_cast<FcgiRequestState*>(bytes_at(series_of(*misc_cell(port, MISC_REQUEST)), 0));
}

void end_request(const Value& port, RequestEnd why) {
    FcgiRequestState* st = request_of(port);
    if (st->ended == NOT_ENDED) st->ended = why;
}

void raise_if_ended(const Value& port) {
    switch (request_of(port)->ended) {
    case NOT_ENDED: return;
    case ENDED_OVERRUN: {
        const Value text = text_value("FastCGI name-value pair runs past its stream", 44);
        raise_error_arg(ERR_PROTOCOL, text);
    }
    case ENDED_PARAMS_TOO_LONG: {
        const Value text = text_value("FastCGI parameters over 1 MiB", 29);
        raise_error_arg(ERR_PROTOCOL, text);
    }
    default: raise_error(ERR_TIMEOUT);
    }
}

Value sub_port(const Value& port) {
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if (sub.type != T_PORT) raise_invalid_spec(sub);
    return sub;
}

// Bytes buffered from the position on.
uint32_t buffered(const Value& buffer) { return series_of(buffer)->tail - index_of(buffer); }

// Drops the consumed front of a buffer.
void compact(Value* buffer) {
    const uint32_t consumed = index_of(*buffer);
    if (consumed == 0) return;
    remove_series(series_of(*buffer), 0, consumed);
    set_index(*buffer, 0);
}

// ---- writing records -------------------------------------------------------------

Value binary_of(const std::vector<uint8_t>& bytes) {
    Value v;
    set_series(v, T_BINARY, series_id(make_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()))));
    return v;
}

// One write on the sub-port, waiting as long as it takes.
void write_unbuffered(const Value& port, const std::vector<uint8_t>& bytes) {
    const Value sub = sub_port(port);
    const Value data = binary_of(bytes);
    save_value(data);
    set_state_integer(sub, STATE_NUM, static_cast<int32_t>(bytes.size()));
    run_port_command(sub, CMD_WRITE, &data);
    restore_protect_depth(protect_depth() - 1);
}

void send_end_request(const Value& port, uint16_t id, uint32_t app_status, uint8_t protocol_status) {
    uint8_t content[8];
    fcgi_end_request_content(content, app_status, protocol_status);
    std::vector<uint8_t> record;
    fcgi_append_record(record, FCGI_END_REQUEST, id, content, sizeof content);
    write_unbuffered(port, record);
}

bool fastcgi_pump(const Value& port, bool blocking);

// Writes the record without blocking the input: while the socket takes no
// more, whole input records are still read and dispatched, so a web server
// that sends STDIN while it reads STDOUT never dead-locks the exchange.
void fastcgi_write_buffered(const Value& port, const Value& record) {
    const Value sub = sub_port(port);
    const uint32_t depth = protect_depth();
    const uint32_t size = series_of(record)->tail;
    uint32_t sent = 0;
    while (sent < size) {
        Value data = record;
        set_index(data, sent);
        const Value modes = *port_field(sub, PORT_ASYNC_MODES);
        save_value(modes);
        set_port_async_modes(sub, ASYNC_READ | ASYNC_WRITE);
        set_state_integer(sub, STATE_NUM, static_cast<int32_t>(size - sent));
        const Value answer = *try_port_command(sub, CMD_WRITE, &data);
        *port_field(sub, PORT_ASYNC_MODES) = modes;
        if (answer.type == T_ERROR) {
            if (error_code(answer) == ERR_WRITE_ERROR) {
                // The web server went away.
                end_request(port, ENDED_ABORTED);
                raise_if_ended(port);
            }
            if (error_code(answer) != ERR_WOULD_BLOCK) throw_error(answer);
            while (fastcgi_pump(port, false)) {}
            raise_if_ended(port);
            if (!net_wait_socket(net_port_socket(sub), net_timeout_ms(sub), SOCKET_WANT_READ | SOCKET_WANT_WRITE))
                raise_error(ERR_TIMEOUT);
            continue;
        }
        const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
        if (n <= 0) raise_error(ERR_TIMEOUT);
        sent += static_cast<uint32_t>(n);
        restore_protect_depth(depth);
    }
    restore_protect_depth(depth);
}

// STDOUT records of at most 65280 content bytes each, from n bytes of the
// data at its position (none: one empty record).
void write_stdout(const Value& port, const Value& data, uint32_t n) {
    const uint16_t id = static_cast<uint16_t>(request_of(port)->request_id);
    uint32_t done = 0;
    do {
        const uint32_t chunk = n - done < FCGI_MAX_CONTENT ? n - done : FCGI_MAX_CONTENT;
        const uint32_t size = FCGI_HEADER_SIZE + chunk + fcgi_padding(chunk);
        Series* s = make_series(size + 1, 1);
        Value record;
        set_series(record, T_BINARY, series_id(s));
        save_value(record);
        fcgi_write_header(bytes_at(s, 0), FCGI_STDOUT, id, static_cast<uint16_t>(chunk));
        if (chunk) std::memcpy(bytes_at(s, FCGI_HEADER_SIZE), bytes_at(series_of(data), index_of(data) + done), chunk);
        std::memset(bytes_at(s, FCGI_HEADER_SIZE + chunk), 0, size - FCGI_HEADER_SIZE - chunk);
        s->tail = size;
        term_series(s);
        fastcgi_write_buffered(port, record);
        restore_protect_depth(protect_depth() - 1);
        done += chunk;
    } while (done < n);
}

// ---- dispatching records ---------------------------------------------------------

void parse_params(const Value& port) {
    const Value params = *misc_cell(port, MISC_PARAMS);
    const Series* stream = series_of(params);
    std::vector<FcgiPair> pairs;
    if (!fcgi_parse_pairs(bytes_at(stream, 0), stream->tail, pairs)) {
        end_request(port, ENDED_OVERRUN);
        return;
    }
    GcHold hold;
    Series* block = series_of(*misc_cell(port, MISC_PAIRS));
    const uint8_t* bytes = bytes_at(stream, 0);
    // Where each name's value lies in the block: a name given again takes the new value.
    std::unordered_map<std::string_view, uint32_t> values;
    for (const FcgiPair& p : pairs) {
        const std::string_view name(reinterpret_cast<const char*>(bytes + p.name), p.name_length);
        Value value;
        set_series(value, T_STRING, series_id(make_bytes(bytes + p.value, p.value_length)));
        if (const auto found = values.find(name); found != values.end()) {
            put_cell(block, found->second, value);
            continue;
        }
        Value word;
        set_series(word, T_STRING, series_id(make_bytes(bytes + p.name, p.name_length)));
        append_value(block, word);
        append_value(block, value);
        values.emplace(name, block->tail - 1);
    }
}

void answer_get_values(const Value& port, const uint8_t* content, uint32_t n) {
    std::vector<FcgiPair> pairs;
    fcgi_parse_pairs(content, n, pairs);
    const std::string limit = std::to_string(request_of(port)->limit);
    const struct {
        const char* name;
        std::string value;
    } known[] = {{"FCGI_MAX_CONNS", limit}, {"FCGI_MAX_REQS", "1"}, {"FCGI_MPXS_CONNS", "0"}};
    bool answered[3] = {};
    std::vector<uint8_t> result;
    for (const FcgiPair& p : pairs) {
        const std::string_view name(reinterpret_cast<const char*>(content + p.name), p.name_length);
        for (uint32_t i = 0; i < 3; i++) {
            if (answered[i] || name != known[i].name) continue;
            answered[i] = true;
            fcgi_append_pair(result, reinterpret_cast<const uint8_t*>(known[i].name),
                             static_cast<uint32_t>(std::strlen(known[i].name)),
                             reinterpret_cast<const uint8_t*>(known[i].value.data()),
                             static_cast<uint32_t>(known[i].value.size()));
        }
    }
    std::vector<uint8_t> record;
    fcgi_append_record(record, FCGI_GET_VALUES_RESULT, 0, result.data(), result.size());
    write_unbuffered(port, record);
}

// Appends record content to a stream buffer; its content lies in the record
// buffer, which the append leaves where it is.
void append_stream(Value* buffer, const uint8_t* content, uint32_t n) {
    compact(buffer);
    append_series(series_of(*buffer), content, n);
}

void fastcgi_dispatch_record(const Value& port, const FcgiRecordHeader& h, const uint8_t* content) {
    if (h.version != FCGI_VERSION) return;
    FcgiRequestState* st = request_of(port);
    const uint32_t n = h.content_length;
    // Records of the request's streams count only for the request taken.
    const bool ours = st->busy && h.request_id == static_cast<uint16_t>(st->request_id) && !st->ended;
    switch (h.type) {
    case FCGI_BEGIN_REQUEST: {
        if (n < 8) return;
        const uint16_t role = static_cast<uint16_t>(content[0] << 8 | content[1]);
        if (st->busy) {
            send_end_request(port, h.request_id, FCGI_REFUSED_STATUS, FCGI_CANT_MPX_CONN);
        } else if (role != FCGI_RESPONDER) {
            send_end_request(port, h.request_id, FCGI_REFUSED_STATUS, FCGI_UNKNOWN_ROLE);
        } else {
            st->request_id = h.request_id;
            st->busy = 1;
        }
        return;
    }
    case FCGI_ABORT_REQUEST:
        if (st->busy && h.request_id == static_cast<uint16_t>(st->request_id)) {
            st->stdin_done = st->params_done = 1;
            end_request(port, ENDED_ABORTED);
            send_end_request(port, h.request_id, 0, FCGI_REQUEST_COMPLETE);
        } else {
            send_end_request(port, h.request_id, FCGI_REFUSED_STATUS, FCGI_CANT_MPX_CONN);
        }
        return;
    case FCGI_PARAMS: {
        if (!ours || st->params_done) return;
        if (n == 0) {
            st->params_done = 1;
            parse_params(port);
            return;
        }
        Value* params = misc_cell(port, MISC_PARAMS);
        if (series_of(*params)->tail + n > PARAMS_LIMIT) {
            end_request(port, ENDED_PARAMS_TOO_LONG);
            return;
        }
        append_stream(params, content, n);
        return;
    }
    case FCGI_STDIN:
        if (!ours || st->stdin_done) return;
        if (n == 0) {
            st->stdin_done = 1;
            return;
        }
        append_stream(misc_cell(port, MISC_STDIN), content, n);
        return;
    case FCGI_GET_VALUES: answer_get_values(port, content, n); return;
    default: {
        const uint8_t unknown[8] = {h.type, 0, 0, 0, 0, 0, 0, 0};
        std::vector<uint8_t> record;
        fcgi_append_record(record, FCGI_UNKNOWN_TYPE, 0, unknown, sizeof unknown);
        write_unbuffered(port, record);
        return;
    }
    }
}

// Dispatches the whole record at the front of the record buffer, if there is one.
bool dispatch_buffered_record(const Value& port) {
    Value* records = misc_cell(port, MISC_RECORDS);
    const Series* s = series_of(*records);
    const uint32_t at = index_of(*records);
    FcgiRecordHeader h;
    if (!fcgi_read_header(bytes_at(s, at), s->tail - at, h) || s->tail - at < fcgi_record_size(h)) return false;
    // The record leaves the buffer first, so that a dispatch that fails leaves none half-taken.
    set_index(*records, at + static_cast<uint32_t>(fcgi_record_size(h)));
    fastcgi_dispatch_record(port, h, bytes_at(s, at + FCGI_HEADER_SIZE));
    return true;
}

// One read of the sub-port at the buffer's tail, waiting or not: the count,
// 0 when the peer closed, below 0 when nothing came or the read failed.
int32_t read_sub_port(const Value& sub, const Value& buffer, uint32_t count, bool blocking) {
    const uint32_t before = port_flags(sub);
    set_port_flags(sub, blocking ? before & ~PF_NO_WAIT : before | PF_NO_WAIT);
    set_state_integer(sub, STATE_NUM, static_cast<int32_t>(count));
    Value into = buffer;
    set_index(into, series_of(buffer)->tail);
    auto restore = [&] { set_port_flags(sub, (port_flags(sub) & ~PF_NO_WAIT) | (before & PF_NO_WAIT)); };
    Value answer;
    try {
        answer = *run_device_command(sub, CMD_READ, &into);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return answer.type == T_INTEGER ? as_integer(answer) : IO_FAILED;
}

// Dispatches one whole record, reading for it: a blocking pump reads until
// one is dispatched or the request ends; a non-blocking one reads once.
// Answers whether a record was dispatched.
bool fastcgi_pump(const Value& port, bool blocking) {
    for (;;) {
        if (dispatch_buffered_record(port)) return true;
        if (request_of(port)->ended) return false;
        const Value sub = sub_port(port);
        Value* records = misc_cell(port, MISC_RECORDS);
        compact(records);
        Series* s = series_of(*records);
        if (s->rest - s->tail - 1 < LEAST_FREE) extend_series(s, BUFFER_ROOM);
        // At most the free room: the buffer holds a whole record once it grew to one.
        const uint32_t room = s->rest - s->tail - 1;
        const int32_t n = read_sub_port(sub, *misc_cell(port, MISC_RECORDS), room < READ_CHUNK ? room : READ_CHUNK, blocking);
        if (n == 0 || n == IO_FAILED || (n < 0 && blocking)) {
            // The web server closed the connection (or it broke): nothing more will come.
            end_request(port, ENDED_ABORTED);
            return false;
        }
        if (!blocking) return n > 0 && dispatch_buffered_record(port);
    }
}

// Pumps until the PARAMS stream is whole (or the request ended); false when
// a non-blocking pump found nothing to take.
bool pump_until_params(const Value& port, bool blocking) {
    while (!request_of(port)->params_done && !request_of(port)->ended)
        if (!fastcgi_pump(port, blocking) && !blocking) return false;
    return true;
}

// ---- the CGI object --------------------------------------------------------------

bool text_is(const Value& v, const char* text, size_t n) {
    const Series* s = series_of(v);
    return units_left(s, index_of(v)) == n && std::memcmp(bytes_at(s, index_of(v)), text, n) == 0;
}

bool text_begins(const Value& v, const char* text, size_t n) {
    const Series* s = series_of(v);
    return units_left(s, index_of(v)) >= n && std::memcmp(bytes_at(s, index_of(v)), text, n) == 0;
}

Value fastcgi_params_to_cgi(const Value& port) {
    pump_until_params(port, true);
    raise_if_ended(port);
    const Value* prototype = object_field(*system_field(SYS_OPTIONS), "cgi");
    if (!prototype || prototype->type != T_OBJECT || frame_values(frame_of(*prototype))->tail <= CGI_FIELDS + 1)
        raise_invalid_spec(prototype ? *prototype : *none_value);
    const uint32_t depth = protect_depth();
    const Value cgi = *make_object(nullptr, frame_of(*prototype), 0, OBJECT_EVALUATE);
    save_value(cgi);
    const Series* params = series_of(*misc_cell(port, MISC_PAIRS));
    for (uint32_t f = 0; f < CGI_FIELDS; f++) {
        const size_t n = std::strlen(cgi_parameters[f]);
        for (uint32_t i = 0; i + 1 < params->tail; i += 2)
            if (text_is(*block_at(params, i), cgi_parameters[f], n)) *object_field(cgi, f + 1) = *block_at(params, i + 1);
    }
    Value* others = object_field(cgi, "other-headers");
    if (others) {
        // The clone's own block, so the prototype never gains a request's headers.
        Value headers;
        if (others->type == T_BLOCK) {
            set_series(headers, T_BLOCK, series_id(copy_block(series_of(*others), index_of(*others),
                                                              units_left(series_of(*others), index_of(*others)), false)));
        } else {
            set_series(headers, T_BLOCK, series_id(make_block(nullptr, 0)));
        }
        *object_field(cgi, "other-headers") = headers;
        params = series_of(*misc_cell(port, MISC_PAIRS));
        for (uint32_t i = 0; i + 1 < params->tail; i += 2) {
            if (!text_begins(*block_at(params, i), "HTTP_", 5)) continue;
            append_value(series_of(headers), *block_at(params, i));
            append_value(series_of(headers), *block_at(params, i + 1));
        }
    }
    restore_protect_depth(depth);
    return cgi;
}

// ---- commands shared by both schemes ---------------------------------------------

// The listening tcp port that carries a fastcgi port.
Value make_sub_port(const Value& port) {
    GcHold hold;
    const Value sub = make_tcp_port();
    *port_field(sub, PORT_PORT_ID) = *port_field(port, PORT_PORT_ID);
    return sub;
}

Value* init_command(const Value& port, const Value& spec) {
    init_net_port(port, spec);
    const Value host = *port_field(port, PORT_HOST);
    if (!(host.type == T_NONE || (is_string_type(host.type) && units_left(series_of(host), index_of(host)) == 0)))
        raise_error_arg(ERR_FEATURE_NA, host);
    const Value misc = make_misc();
    *state_field(port, STATE_MISC) = misc;
    // Without a host the port listens.
    set_state_integer(port, STATE_FUNC, listen_device);
    set_port_flags(port, port_flags(port) | PF_PASS_THRU);
    if (spec.type != T_PORT) {
        const Value sub = make_sub_port(port);
        set_port_flags(sub, PF_DIRECT);
        *port_field(port, PORT_SUB_PORT) = sub;
    }
    return unset_value;
}

Value* query_command(const Value& port) { return run_port_command(sub_port(port), CMD_QUERY); }

Value* modes_command(const Value& port, const Value& pairs, int command) {
    return run_device_command(sub_port(port), command, &pairs);
}

// ---- the listening port ----------------------------------------------------------

// The inherited socket (standard input) waits for connections like any other.
void watch_inherited_listener() {
    net_init();
    if (find_socket_slot(0) < 0 && !add_socket_slot(0)) raise_error(ERR_SOCKET_OPEN);
    set_socket_mode(0, SOCKET_ACCEPT);
}

Value* listen_open(const Value& port) {
    const Value sub = sub_port(port);
    Value* id = port_field(sub, PORT_PORT_ID);
    if (id->type == T_NONE) {
        if (!(boot.flags & OPT_FASTCGI)) {
            const Value scheme = *port_field(port, PORT_SCHEME);
            std::string name = "fastcgi";
            if (is_word_type(scheme.type)) {
                const Series* spelling = symbol_name(word_symbol(scheme));
                name.assign(reinterpret_cast<const char*>(bytes_at(spelling, 0)), spelling->tail);
            }
            name += "://";
            Value url;
            set_series(url, T_URL, series_id(make_bytes(name.data(), static_cast<uint32_t>(name.size()))));
            raise_invalid_spec(url);
        }
        set_unbound_word(*port_field(sub, PORT_PORT_ID), T_WORD, intern_symbol("fastcgi-listen"));
    }
    *port_field(sub, PORT_TIMEOUT) = *port_field(port, PORT_TIMEOUT);
    set_port_flags(sub, (port_flags(sub) & ~PF_NO_WAIT) | (port_flags(port) & PF_NO_WAIT));
    run_port_command(sub, CMD_OPEN);
    if (net_port_socket(sub) == 0) watch_inherited_listener();
    set_port_flags(port, port_flags(port) | PF_DIRECT | PF_PASS_THRU);
    return unset_value;
}

// FCGI_WEB_SERVER_ADDRS lists the web servers that may connect; a peer
// could forge REMOTE_USER, so any other is closed unread. A peer without an
// address (a Unix socket) is local.
bool peer_allowed(const Value& connection) {
    const char* allowed = std::getenv("FCGI_WEB_SERVER_ADDRS");
    if (!allowed || !*allowed) return true;
    char peer[64];
    if (!net_socket_peer_text(net_port_socket(connection), peer, sizeof peer)) return true;
    const std::string_view list(allowed);
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(at, end - at);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (entry == peer) return true;
        at = end + 1;
    }
    return false;
}

// A request port over an accepted connection: made as a tcp port is, then
// given the fastcgi device and its state.
Value request_port(const Value& listener, const Value& connection) {
    Value port;
    {
        GcHold hold;
        port = make_tcp_port();
        save_value(port);
    }
    *port_field(port, PORT_SCHEME) = *port_field(listener, PORT_SCHEME);
    set_state_integer(port, STATE_FUNC, request_device);
    const Value misc = make_misc();
    *state_field(port, STATE_MISC) = misc;
    const uint32_t kept = port_flags(listener) & REQUEST_KEPT_FLAGS;
    set_port_flags(port, kept | PF_READ | PF_WRITE | PF_OPEN | PF_DIRECT);
    const Value with = *state_field(listener, STATE_WITH);
    if ((kept & PF_WITH) && is_string_type(with.type)) {
        *state_field(port, STATE_WITH) = with;
    } else {
        const Value crlf = text_value("\r\n", 2);
        *state_field(port, STATE_WITH) = crlf;
    }
    *port_field(port, PORT_TIMEOUT) = *port_field(listener, PORT_TIMEOUT);
    *port_field(port, PORT_SUB_PORT) = connection;
    remember_open_port(port);
    return port;
}

Value* accept_command(const Value& listener) {
    const uint32_t depth = protect_depth();
    const Value sub = sub_port(listener);
    Value connection;
    for (;;) {
        connection = *run_port_command(sub, A_FIRST);
        save_value(connection);
        if (connection.type == T_PORT && peer_allowed(connection)) break;
        if (connection.type == T_PORT) run_port_command(connection, CMD_CLOSE);
        restore_protect_depth(depth);
    }
    const Value port = request_port(listener, connection);
    restore_protect_depth(depth);
    return answer_value(port);
}

Value* listen_close(const Value& port) {
    const Value sub = sub_port(port);
    const bool inherited = has_flag(sub, PF_OPEN) && net_port_socket(sub) == 0;
    run_port_command(sub, CMD_CLOSE);
    if (inherited) remove_socket_slot(0);
    return unset_value;
}

// ---- the request port ------------------------------------------------------------

Value* request_read(const Value& port, const Value& target) {
    if (!is_series_type(target.type) || is_block_type(target.type) || series_of(target)->width != 1)
        raise_invalid_arg(target);
    const bool blocking = !has_flag(port, PF_NO_WAIT);
    if (!pump_until_params(port, blocking)) return count_answer(IO_WOULD_BLOCK);
    for (;;) {
        const FcgiRequestState* st = request_of(port);
        if (buffered(*misc_cell(port, MISC_STDIN)) > 0 || st->stdin_done || st->ended) break;
        if (!fastcgi_pump(port, blocking) && !blocking) return count_answer(IO_WOULD_BLOCK);
    }
    raise_if_ended(port);
    Value* in = misc_cell(port, MISC_STDIN);
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t have = buffered(*in);
    const uint32_t n = num > 0 && static_cast<uint32_t>(num) < have ? static_cast<uint32_t>(num) : have;
    Series* s = series_of(target);
    reserve_bytes(s, n);
    in = misc_cell(port, MISC_STDIN);
    std::memcpy(bytes_at(s, s->tail), bytes_at(series_of(*in), index_of(*in)), n);
    s->tail += n;
    term_series(s);
    set_index(*in, index_of(*in) + n);
    if (buffered(*in) == 0) {
        series_of(*in)->tail = 0;
        set_index(*in, 0);
    }
    return count_answer(static_cast<int32_t>(n));
}

Value* request_write(const Value& port, const Value& data) {
    if (!is_series_type(data.type) || is_block_type(data.type) || series_of(data)->width != 1) raise_invalid_arg(data);
    pump_until_params(port, true);
    raise_if_ended(port);
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t left = units_left(series_of(data), index_of(data));
    const uint32_t n = num >= 0 && static_cast<uint32_t>(num) < left ? static_cast<uint32_t>(num) : left;
    if (n > 0) write_stdout(port, data, n);
    return count_answer(static_cast<int32_t>(n));
}

// Takes, without waiting, what the web server sent that the request never
// read (the STDIN records of a script that ignored its body): closing over
// unread bytes would reset the connection under the response.
void drain_input(const Value& port, const Value& sub) {
    for (int i = 0; i < DRAIN_READS; i++) {
        Value* records = misc_cell(port, MISC_RECORDS);
        Series* s = series_of(*records);
        s->tail = 0;
        set_index(*records, 0);
        if (read_sub_port(sub, *records, s->rest - 1 < READ_CHUNK ? s->rest - 1 : READ_CHUNK, false) <= 0) break;
    }
    series_of(*misc_cell(port, MISC_RECORDS))->tail = 0;
}

Value* request_close(const Value& port) {
    const Value sub = sub_port(port);
    const FcgiRequestState* st = request_of(port);
    if (st->busy && !st->ended && has_flag(sub, PF_OPEN)) {
        const CatchState saved = CatchState::save();
        try {
            write_stdout(port, *none_value, 0);
            send_end_request(port, static_cast<uint16_t>(st->request_id), static_cast<uint32_t>(st->app_status),
                             FCGI_REQUEST_COMPLETE);
            drain_input(port, sub);
        } catch (const ScriptError& e) {
            saved.restore();
            const Value error = e.error;
            save_value(error);
            // The connection closes whatever the last records met.
            run_port_command(sub, CMD_CLOSE);
            throw_error(error);
        }
    }
    run_port_command(sub, CMD_CLOSE);
    return unset_value;
}

Value* request_get_modes(const Value& port, const Value& pairs_value) {
    if (!is_block_type(pairs_value.type)) raise_invalid_arg(pairs_value);
    bool left = false;
    for (uint32_t i = index_of(pairs_value); i + 1 < series_of(pairs_value)->tail; i += 2) {
        const Value name = *block_at(series_of(pairs_value), i);
        if (block_at(series_of(pairs_value), i + 1)->type != T_UNSET) continue;
        if (is_word_type(name.type) && symbol_is(word_symbol(name), "cgi")) {
            const Value cgi = fastcgi_params_to_cgi(port);
            put_cell(series_of(pairs_value), i + 1, cgi);
        } else {
            left = true;
        }
    }
    if (left) modes_command(port, pairs_value, CMD_GET_MODES);
    return unset_value;
}

// ---- handlers and wait hooks -----------------------------------------------------

Value* fastcgi_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: raise_error_arg(ERR_FEATURE_NA, *port_field(port, PORT_SCHEME));
    case CMD_READ: return request_read(port, frame[1]);
    case CMD_WRITE: return request_write(port, frame[1]);
    case CMD_CLOSE: return request_close(port);
    case CMD_QUERY: return query_command(port);
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: return request_get_modes(port, frame[1]);
    case CMD_SET_MODES: return modes_command(port, frame[1], CMD_SET_MODES);
    default: raise_cannot_use(T_PORT, command);
    }
}

Value* fastcgi_listen_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return listen_open(port);
    case A_PICK: return accept_command(port);
    case CMD_CLOSE: return listen_close(port);
    case CMD_QUERY: return query_command(port);
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES:
    case CMD_SET_MODES: return modes_command(port, frame[1], command);
    default: raise_cannot_use(T_PORT, command);
    }
}

int fastcgi_wait_hook(WaitRequest* request, const Value& port) {
    const uint32_t bits = port_async_bits(port);
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if ((bits & ASYNC_IGNORE) || sub.type != T_PORT || !(port_flags(sub) & (PF_OPEN | PF_CONNECTING))) {
        request->kind = WAIT_NONE;
        return WAIT_REQUEST_FILLED;
    }
    // Every record already here is taken: records read in one go would
    // otherwise wait for more input that may never come.
    auto ready = [&] {
        const FcgiRequestState* st = request_of(port);
        return buffered(*misc_cell(port, MISC_STDIN)) > 0 || st->stdin_done || st->ended;
    };
    while (!ready() && fastcgi_pump(port, false)) {}
    if (ready()) return WAIT_READY_NOW;
    uint32_t interest = bits & (ASYNC_READ | ASYNC_WRITE | ASYNC_ACCEPT | ASYNC_CONNECT);
    if (interest == 0) interest = ASYNC_READ;
    make_socket_wait_record(request, nullptr, net_port_socket(sub), interest);
    return WAIT_REQUEST_FILLED;
}

int fastcgi_listen_wait_hook(WaitRequest* request, const Value& port) {
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if (sub.type != T_PORT) {
        request->kind = WAIT_NONE;
        return WAIT_REQUEST_FILLED;
    }
    make_socket_wait_record(request, nullptr, net_port_socket(sub), SOCKET_WANT_ACCEPT);
    return WAIT_REQUEST_FILLED;
}

bool fastcgi_component_init() {
    request_device = static_cast<int32_t>(register_device(intern_symbol("fastcgi"), fastcgi_port_handler, fastcgi_wait_hook));
    listen_device = static_cast<int32_t>(
        register_device(intern_symbol("fastcgi-listen"), fastcgi_listen_handler, fastcgi_listen_wait_hook));
    return true;
}

}  // namespace

void provide_fastcgi_component() { provide_component_init("fastcgi", fastcgi_component_init); }
