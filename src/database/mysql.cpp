// The mysql device: the database port model over the old MySQL protocol.
// A connection port only holds the server's address, the credentials and
// its statements; each statement opens a `tcp` channel of its own, logs in
// on it, and runs one command at a time there.
#include <cstring>
#include <string>
#include <vector>

#include "database/db_locals.h"
#include "database/db_port.h"
#include "database/mysql.h"
#include "database/mysql_device.h"
#include "host/net/net_port.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t STATEMENT_FLAGS = 0x480003;  // read, write, direct, pass-thru: open once logged in
constexpr uint32_t CHANNEL_FLAGS = 0x80023;     // read, write, binary, direct

// On a statement this slot holds its channel port, while close_command keeps a connection's port
// number in the same slot, so the value can be read as a channel only after db_is_connection has
// ruled a connection out.
Value channel_of(const Value& statement) { return *db_local(statement, DB_SUB_PORT); }

bool channel_open(const Value& channel) { return channel.type == T_PORT && has_flag(channel, PF_OPEN); }

// The channel of an open statement; 501 naming the port otherwise, and the
// lost-connection error again for a statement whose connection broke.
Value statement_channel(const Value& port) {
    if (db_is_connection(port)) db_raise_not_open(port);
    const Value channel = channel_of(port);
    if (!channel_open(channel)) {
        // mysql_raise_lost closes the channel but leaves the statement's own PF_OPEN as it was, so
        // an open statement over a lost channel is told apart here from one that was never opened.
        // The type test comes first because mysql_lost reads the channel's port fields.
        if (channel.type == T_PORT && has_flag(port, PF_OPEN) && mysql_lost(channel)) mysql_raise_lost(channel);
        db_raise_not_open(port);
    }
    return channel;
}

// Counts in STATE_FPOS the rows delivered since the last query; insert_command sets it back to 0.
// The sum is taken in 64 bits and stops at INT32_MAX: with 2147483647 stored, five more rows leave
// it unchanged instead of overflowing. A fetch with nothing pending answers none and leaves the
// count alone.
void add_fetched(const Value& port, const Value& rows) {
    if (rows.type != T_BLOCK) return;
    const int64_t moved = int64_t{state_integer(port, STATE_FPOS)} + series_of(rows)->tail;
    set_state_integer(port, STATE_FPOS, moved > INT32_MAX ? INT32_MAX : static_cast<int32_t>(moved));
}

Value* init_command(const Value& port, const Value& spec) {
    db_port_init(port, spec);
    // The default goes in after db_port_init and only where that left no number. It has to be
    // there because open_statement takes a connection without a port number for a closed one.
    if (port_field(port, PORT_PORT_ID)->type == T_NONE) set_integer(*port_field(port, PORT_PORT_ID), MYSQL_DEFAULT_PORT);
    return unset_value;
}

Value channel_url(const Value& host, const Value& port_id) {
    std::string url = "tcp://" + db_text(host) + ":";
    url += std::to_string(port_id.type == T_INTEGER ? as_integer(port_id) : MYSQL_DEFAULT_PORT);
    Value v;
    set_series(v, T_URL, series_id(make_bytes(url.data(), static_cast<uint32_t>(url.size()))));
    return v;
}

// Attaches the statement to its connection, makes the channel, copies the login data onto it,
// opens it and logs in. PF_OPEN is set on the statement only after the handshake returned, so a
// failed login never leaves a statement that statement_channel would accept.
void open_statement(const Value& statement, const Value& connection) {
    if (connection.type != T_PORT || !db_is_connection(connection)) raise_invalid_spec(connection);
    if (port_field(connection, PORT_PORT_ID)->type == T_NONE) db_raise_not_connected(*port_field(connection, PORT_TARGET));
    const Value host = *port_field(connection, PORT_HOST);
    if (!is_string_type(host.type)) db_raise("MySQL", "Bad data source specification");
    // One restore to this depth at the end drops both the saved url and the saved channel.
    const uint32_t depth = protect_depth();
    db_attach_statement(statement, connection, true);
    set_port_flags(statement, STATEMENT_FLAGS);
    const Value port_id = *port_field(connection, PORT_PORT_ID);
    const Value url = channel_url(host, port_id);
    save_value(url);
    const Value channel = *make_port(url, 0);
    // make_port hands back a failure as an error value instead of throwing it, so it is thrown
    // here before the value is used as a port.
    if (channel.type == T_ERROR) throw_error(channel);
    save_value(channel);
    // mysql_handshake is given nothing but the channel, so the user, password and database must be
    // on it before the login. mysql_raise_lost also takes the database name from there. The
    // statement itself gets the address and database but no credentials.
    for (const uint32_t field : {PORT_USER, PORT_PASS, PORT_TARGET}) *port_field(channel, field) = *port_field(connection, field);
    for (const uint32_t field : {PORT_HOST, PORT_PORT_ID, PORT_TARGET})
        *port_field(statement, field) = *port_field(connection, field);
    *db_local(statement, DB_SUB_PORT) = channel;
    set_port_flags(channel, CHANNEL_FLAGS);
    const CatchState saved = CatchState::save();
    try {
        run_port_command(channel, CMD_OPEN);
        mysql_handshake(channel);
    } catch (const ScriptError& e) {
        // A statement that could not log in keeps no socket and leaves its connection.
        saved.restore();
        // The login error is kept and protected while the channel is closed and the statement
        // detached, then thrown last, so the script learns why the login failed.
        const Value error = e.error;
        save_value(error);
        try_port_command(channel, CMD_CLOSE);
        db_detach_statement(statement);
        throw_error(error);
    }
    set_port_flags(statement, port_flags(statement) | PF_OPEN);
    set_state_integer(statement, STATE_FPOS, 0);
    set_state_integer(statement, STATE_TAIL, 0);
    restore_protect_depth(depth);
}

// A statement is opened again through the connection in its sub-port. Opening a connection sends
// nothing: it puts back the port number and sets flags, and the server is first reached when a
// statement opens.
Value* open_command(const Value& port) {
    if (!db_is_connection(port)) {
        open_statement(port, *port_field(port, PORT_SUB_PORT));
        return unset_value;
    }
    // A closed connection kept its port number in the locals.
    Value* id = port_field(port, PORT_PORT_ID);
    if (id->type == T_NONE) {
        const Value kept = *db_local(port, DB_SUB_PORT);
        if (kept.type == T_INTEGER) *port_field(port, PORT_PORT_ID) = kept;
    }
    set_state_integer(port, STATE_TAIL, 0);
    set_port_flags(port, port_flags(port) | DB_OPEN_FLAGS);
    return unset_value;
}

// On a connection this makes and opens a new statement; on a statement it takes the next pending
// row. No index is passed in, so successive picks walk forward through the result.
Value* pick_command(const Value& port) {
    if (db_is_connection(port)) {
        const Value statement = db_new_statement(port);
        save_value(statement);
        open_statement(statement, port);
        // open_statement has already restored its own depth, so just the one value saved here is
        // left to drop.
        restore_protect_depth(protect_depth() - 1);
        return answer_value(statement);
    }
    const Value rows = mysql_fetch_rows(statement_channel(port), 1);
    add_fetched(port, rows);
    // Two cases end in none: no result was pending, or the end marker came at once and the block
    // is empty.
    if (rows.type != T_BLOCK || series_of(rows)->tail == 0) return none_value;
    return answer_value(*block_at(series_of(rows), 0));
}

Value* copy_command(Value* frame, const Value& port) {
    const Value channel = statement_channel(port);
    int64_t wanted = -1;
    if (refinement_given(frame[1])) {
        if (frame[2].type != T_INTEGER) raise_invalid_arg(frame[2]);
        // A negative count becomes 0, because -1 would ask mysql_fetch_rows for all rows. A count
        // of 0 with rows pending gives an empty block and reads nothing.
        wanted = as_integer(frame[2]) < 0 ? 0 : as_integer(frame[2]);
    }
    const Value rows = mysql_fetch_rows(channel, wanted);
    add_fetched(port, rows);
    return answer_value(rows);
}

// No escaping is safe where a multi-byte character can end with a backslash.
void check_escapable(const Value& channel) {
    if (!mysql_escapable(mysql_state(channel)))
        mysql_raise(channel, "Arguments cannot be escaped in the server's character set");
}

// Reads only the stored bit, so callers run mysql_know_session first to have it current.
bool backslash_escapes(const Value& channel) { return !(mysql_state(channel).session & MYSQL_SESSION_NO_BACKSLASH); }

// Under NO_BACKSLASH_ESCAPES the pattern a'b becomes like 'a''b'. The session is looked at before
// the escaping, since both the character set check and the quoting style depend on it.
std::string like_clause(const Value& channel, const Value& pattern) {
    mysql_know_session(channel);
    check_escapable(channel);
    const std::string text = db_text(pattern);
    std::string out = " like '";
    mysql_escape(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), backslash_escapes(channel));
    out += "'";
    return out;
}

bool is_string(const DbRequest& request, size_t n) { return n < request.values.size() && request.values[n].type == T_STRING; }

std::string request_text(const Value& channel, const DbRequest& request) {
    if (request.kind == DbRequest::SQL) {
        const std::string sql = db_text(request.sql);
        const auto* bytes = reinterpret_cast<const uint8_t*>(sql.data());
        const auto length = static_cast<uint32_t>(sql.size());
        // Without arguments and without any '?' the counts cannot differ, so the text goes out as
        // it is and no session query is spent on it.
        if (request.values.empty() && std::memchr(bytes, '?', length) == nullptr) return sql;
        // How the server reads quotes and backslashes decides where the markers are.
        mysql_know_session(channel);
        if (!request.values.empty()) check_escapable(channel);
        // In select '?', ? only the second mark counts, the first being inside a literal; two
        // arguments would raise "Parameter markers: 1, arguments: 2".
        const size_t markers = mysql_count_markers(bytes, length, backslash_escapes(channel));
        if (markers != request.values.size()) {
            const std::string text = "Parameter markers: " + std::to_string(markers) +
                                     ", arguments: " + std::to_string(request.values.size());
            mysql_raise(channel, text.c_str());
        }
        if (request.values.empty()) return sql;
        return mysql_build_statement(bytes, length, request.values, backslash_escapes(channel));
    }
    if (request.kind == DbRequest::TABLES)
        return "show tables" + (is_string(request, 0) ? like_clause(channel, request.values[0]) : std::string());
    std::string text = "show columns from ";
    if (!is_string(request, 0)) return text;
    const std::string table = db_text(request.values[0]);
    // The name goes into the text unquoted, so it must be a plain identifier; a.b is refused for
    // its dot.
    if (!mysql_plain_identifier(table)) raise_invalid_arg(request.values[0]);
    text += table;
    if (is_string(request, 1)) text += like_clause(channel, request.values[1]);
    return text;
}

Value* insert_command(const Value& port, const Value& data) {
    if (db_is_connection(port)) {
        // Transactions are not supported: a block of them does nothing.
        if (data.type != T_BLOCK) raise_invalid_arg(data);
        return unset_value;
    }
    const Value channel = statement_channel(port);
    if (data.type == T_STRING) {
        // The row count starts over before the command is sent, so it is 0 even when the query
        // fails. A plain string is sent as written, with no marker check.
        set_state_integer(port, STATE_FPOS, 0);
        mysql_send_command(channel, COM_QUERY, db_text(data));
        return unset_value;
    }
    if (data.type != T_BLOCK) raise_invalid_arg(data);
    const uint32_t depth = protect_depth();
    const DbRequest request = db_read_request(data);
    // Here the request's sql field carries the value to answer, and nothing is sent to the server.
    if (request.kind == DbRequest::THROWN) {
        restore_protect_depth(depth);
        return answer_value(request.sql);
    }
    // Building the text can itself query the server for the session's settings and drain pending
    // rows, so it has to be finished before the command goes out.
    const std::string text = request_text(channel, request);
    set_state_integer(port, STATE_FPOS, 0);
    mysql_send_command(channel, COM_QUERY, text);
    restore_protect_depth(depth);
    return unset_value;
}

// COM_QUIT on the statement's channel; a channel that fails on the way is
// closed all the same.
void quit_statement(const Value& statement) {
    const Value channel = channel_of(statement);
    // A channel already closed or lost needs no farewell, so closing a statement twice is harmless
    // here.
    if (!channel_open(channel)) return;
    save_value(channel);
    const CatchState saved = CatchState::save();
    try {
        mysql_send_command(channel, COM_QUIT, std::string());
    } catch (const ScriptError&) {
        saved.restore();
    }
    // mysql_send_command closes the channel after COM_QUIT; this closes one that is still open
    // because the send failed earlier.
    if (channel_open(channel)) try_port_command(channel, CMD_CLOSE);
    restore_protect_depth(protect_depth() - 1);
}

Value* close_command(const Value& port) {
    if (db_is_connection(port)) {
        // The statements are quit first, then the port number moves to the locals and its field
        // becomes none. With 3307 set, open_command later finds 3307 there and puts it back.
        db_close_statements(port, quit_statement);
        *db_local(port, DB_SUB_PORT) = *port_field(port, PORT_PORT_ID);
    } else {
        quit_statement(port);
        db_detach_statement(port);
    }
    set_none(*port_field(port, PORT_PORT_ID));
    return unset_value;
}

// A closed connection names its database, as a connection without a channel does.
void name_closed(const Value& port, int command) {
    if (db_opens_statement(port, command)) db_raise_not_connected(*port_field(port, PORT_TARGET));
}

Value* mysql_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case A_PICK: return pick_command(port);
    case A_COPY: return copy_command(frame, port);
    case A_INSERT: return insert_command(port, frame[1]);
    case CMD_CLOSE: return close_command(port);
    default: raise_cannot_use(T_PORT, command);
    }
}

bool mysql_component_init() {
    // The locals template is built before the device is registered, so it exists by the time a
    // mysql port can be made.
    build_db_locals_template();
    register_device(intern_symbol("mysql"), mysql_port_handler, nullptr, DeviceTraits{.name_closed = name_closed});
    return true;
}

}  // namespace

void provide_mysql_device() { provide_component_init("mysql", mysql_component_init); }
