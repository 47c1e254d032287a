// The odbc device: connection and statement ports over the ODBC driver
// manager. Every connection shares one environment, made by the first
// connect and freed when the last connection closes. Handles live in the
// host handle table; a port's port-id is its slot there.
#include "database/odbc.h"

#include <cstdio>
#include <string>
#include <vector>

#include "database/db_locals.h"
#include "database/db_port.h"
#include "database/odbc_device.h"
#include "host/ports/device.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// Shared by each connection of the device. The environment is created in connect_port while this
// is null, and the count covers connection handles that are allocated, including those whose
// connect has not finished yet.
OdbcHandle environment;
uint32_t connection_count;

struct OdbcConnection {
    OdbcHandle dbc;
};

// Called once for each connection handle given up, after that handle has been freed, because ODBC
// does not let an environment go while connections still hang on it. The test for zero keeps the
// unsigned count from wrapping. Clearing the pointer lets the next connect make a new environment.
void lower_count() {
    if (connection_count) connection_count--;
    if (connection_count < 1 && environment) {
        odbc_free(ODBC_ENV, environment);
        environment = nullptr;
    }
}

// The release callback given to open_host_handle. The order matters: the driver's handle goes
// first, then the record, and only then the count, which may free the environment.
void release_connection(void* object) {
    auto* c = static_cast<OdbcConnection*>(object);
    odbc_free(ODBC_DBC, c->dbc);
    delete c;
    lower_count();
}

void release_statement(void* object) {
    auto* s = static_cast<OdbcStatement*>(object);
    odbc_free(ODBC_STMT, s->stmt);
    delete s;
}

// Answers null for a closed port, whose port-id is not an integer, so that the caller picks the
// error. connection_of raises on it, while odbc_open_statement hands the case to
// db_attach_statement.
OdbcConnection* open_connection_of(const Value& port) {
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type != T_INTEGER) return nullptr;
    return static_cast<OdbcConnection*>(host_handle(port, id, HANDLE_ODBC_CONNECTION));
}

OdbcConnection* connection_of(const Value& port) {
    OdbcConnection* c = open_connection_of(port);
    if (!c) db_raise_not_open(port);
    return c;
}

// The port-id of a connection is an integer too, so the kind of port is tested before the slot is
// looked up as a statement handle.
OdbcStatement* statement_of(const Value& port) {
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type != T_INTEGER || db_is_connection(port)) db_raise_not_open(port);
    auto* s = static_cast<OdbcStatement*>(host_handle(port, id, HANDLE_ODBC_STATEMENT));
    if (!s) db_raise_not_open(port);
    return s;
}

// The characters belong to `keep`, so the pointer holds only while that string lives unchanged. A
// value that is no string gives null, which is not the same as an empty text: connect_port passes
// on a user or password that was not given in this way.
const char* text_or_null(const Value& v, std::string& keep) {
    if (!is_string_type(v.type)) return nullptr;
    keep = db_text(v);
    return keep.c_str();
}

// Before the driver's message is raised the handle is gone, and with the
// last connection the environment.
[[noreturn]] void fail_connect(OdbcHandle dbc, int result) {
    // The message is copied out first, since the diagnostics go with the handle. Without one, the
    // text carries the result code, as in "Connection failed (-1)".
    char message[256], state[6];
    if (!odbc_diagnostic(ODBC_DBC, dbc, message, sizeof message, state)) std::snprintf(message, sizeof message, "Connection failed (%d)", result);
    odbc_free(ODBC_DBC, dbc);
    lower_count();
    db_raise("ODBC", message);
}

// For a port whose fields cannot name a source: nothing has been asked of the driver yet, so there
// is no diagnostic to read. The handle and its count are given back before either error is raised.
[[noreturn]] void refuse_connect(OdbcHandle dbc, const Value& what, bool bad_source) {
    odbc_free(ODBC_DBC, dbc);
    lower_count();
    if (bad_source) db_raise("ODBC", "Bad data source specification");
    raise_error_arg(ERR_SOCKET_OPEN, what);
}

// Opens in stages: environment, connection handle, count, connect, host slot. Each stage that
// fails undoes the ones before it and then raises, so a failed open leaves the port without a
// port-id.
Value* connect_port(const Value& port) {
    if (!environment && !odbc_ok(odbc_alloc_env(&environment))) {
        environment = nullptr;
        raise_error_arg(ERR_SOCKET_OPEN, *port_field(port, PORT_HOST));
    }
    OdbcHandle dbc = nullptr;
    if (!odbc_ok(odbc_alloc_connection(environment, &dbc))) {
        // This handle is not counted yet, so lower_count cannot be used here. With a count of zero
        // nobody else uses the environment, and it is freed directly.
        if (connection_count == 0) {
            odbc_free(ODBC_ENV, environment);
            environment = nullptr;
        }
        raise_error_arg(ERR_SOCKET_OPEN, *port_field(port, PORT_HOST));
    }
    // From here until the host slot holds the connection, every failure must go through
    // refuse_connect or fail_connect, or the count stays too high and the environment is never
    // freed.
    connection_count++;
    odbc_set_quiet(dbc);
    const Value host = *port_field(port, PORT_HOST);
    int result;
    // Without a host, the target is handed over whole as a driver connection string. With one, the
    // host is the data source name, and user and password travel beside it.
    if (host.type == T_NONE) {
        const Value target = *port_field(port, PORT_TARGET);
        if (!is_string_type(target.type)) refuse_connect(dbc, target, false);
        const std::string text = db_text(target);
        result = odbc_driver_connect(dbc, text.data(), static_cast<uint32_t>(text.size()));
    } else {
        if (!is_string_type(host.type)) refuse_connect(dbc, host, true);
        std::string name = db_text(host), user, pass;
        result = odbc_connect(dbc, name.c_str(), text_or_null(*port_field(port, PORT_USER), user),
                              text_or_null(*port_field(port, PORT_PASS), pass));
    }
    if (!odbc_ok(result)) fail_connect(dbc, result);
    const uint32_t slot = open_host_handle(port, HANDLE_ODBC_CONNECTION, new OdbcConnection{dbc}, release_connection);
    set_integer(*port_field(port, PORT_PORT_ID), static_cast<int32_t>(slot));
    set_state_integer(port, STATE_TAIL, 0);
    set_port_flags(port, DB_OPEN_FLAGS);
    return unset_value;
}

void odbc_open_statement(const Value& statement, const Value& connection) {
    OdbcConnection* c = connection.type == T_PORT && db_is_connection(connection) ? open_connection_of(connection) : nullptr;
    // Past this line `c` is used without a test, so the code relies on this call not returning
    // when `c` is null.
    if (!c) db_attach_statement(statement, connection, false);
    OdbcHandle stmt = nullptr;
    odbc_raise_error(odbc_alloc_statement(c->dbc, &stmt), environment, c->dbc, nullptr);
    // Asked before any text runs, because ODBC fixes the cursor type at execution. The rowset
    // fetch needs a scrollable cursor to read rows again after widening a column. The outcome is
    // not tested here, as the fetch asks odbc_scrollable for itself.
    odbc_ask_dynamic_cursor(stmt);
    const uint32_t slot = open_host_handle(statement, HANDLE_ODBC_STATEMENT, new OdbcStatement{stmt, c->dbc}, release_statement);
    set_integer(*port_field(statement, PORT_PORT_ID), static_cast<int32_t>(slot));
    db_attach_statement(statement, connection, true);
}

Value* open_command(const Value& port) {
    if (db_is_connection(port)) return connect_port(port);
    const Value connection = *port_field(port, PORT_SUB_PORT);
    if (connection.type != T_PORT) raise_invalid_spec(connection);
    odbc_open_statement(port, connection);
    return unset_value;
}

Value* pick_command(const Value& port) {
    // On a statement, pick delivers the next row itself rather than a block of rows, and none when
    // the result is used up.
    if (!db_is_connection(port)) return odbc_fetch_rows(port, 1, 1, true);
    const Value statement = db_new_statement(port);
    // Keeps the new port protected while its handle is opened; the depth is lowered by that one
    // entry afterwards.
    save_value(statement);
    odbc_open_statement(statement, port);
    restore_protect_depth(protect_depth() - 1);
    return answer_value(statement);
}

Value* copy_command(Value* frame, const Value& port) {
    if (db_is_connection(port)) db_raise_not_open(port);
    // -1 asks for all remaining rows. A negative count becomes 0 so that it is not taken for that:
    // a count of -3 fetches nothing and answers none.
    int64_t wanted = -1;
    if (refinement_given(frame[1])) {
        const Value n = frame[2];
        if (n.type != T_INTEGER) raise_invalid_arg(n);
        wanted = as_integer(n) < 0 ? 0 : as_integer(n);
    }
    return odbc_fetch_rows(port, wanted, db_batch_rows(port), false);
}

// A new text: the cursor of the last result goes, and rows count from 1 again.
void start_statement(const Value& port, const OdbcStatement* s) {
    // ODBC refuses to execute on a statement whose cursor is still open.
    odbc_close_cursor(s->stmt);
    // The rowset fetch also computes absolute row numbers from this position, so a stale value
    // would make it read the wrong rows again.
    set_state_integer(port, STATE_FPOS, 0);
}

// Without arguments the text is executed directly and its markers are not counted. Otherwise it is
// prepared, its markers counted and bound, and then run. Surplus arguments are ignored: three
// arguments for two markers bind the first two.
void run_with_arguments(const OdbcStatement* s, const std::string& sql, const std::vector<Value>& arguments) {
    const auto* text = reinterpret_cast<const uint8_t*>(sql.data());
    const auto length = static_cast<uint32_t>(sql.size());
    if (arguments.empty()) {
        odbc_raise_error(odbc_exec_direct(s->stmt, text, length), environment, s->dbc, s->stmt);
        return;
    }
    // An error raised while binding skips the reset at the end, so bindings to slots of an earlier
    // run may still be present.
    odbc_reset_params(s->stmt);
    odbc_raise_error(odbc_prepare(s->stmt, text, length), environment, s->dbc, s->stmt);
    int markers = 0;
    odbc_raise_error(odbc_num_params(s->stmt, &markers), environment, s->dbc, s->stmt);
    // A marker left without its argument would fail with the driver's own
    // words for it, or worse run as NULL.
    if (arguments.size() < static_cast<size_t>(markers)) {
        const std::string text = "Parameter markers: " + std::to_string(markers) +
                                 ", arguments: " + std::to_string(arguments.size());
        db_raise("ODBC", text.c_str());
    }
    const size_t n = static_cast<size_t>(markers);
    // Each argument keeps its own slot until the statement has run.
    std::vector<OdbcParam> params(n);
    // The driver keeps pointers into each slot and reads them at execution, so `params` has its
    // full size beforehand and must not grow. ODBC numbers parameters from 1, hence i + 1.
    for (size_t i = 0; i < n; i++) {
        OdbcParam& p = params[i];
        odbc_param_for(arguments[i], p);
        odbc_raise_error(odbc_bind_param(s->stmt, static_cast<int>(i + 1), p.c_type, p.sql_type, p.column_size, p.data(),
                                         p.buffer_length, &p.length),
                         environment, s->dbc, s->stmt);
    }
    const int result = odbc_execute(s->stmt);
    // Unbinds before the result is judged, so that a failed run does not leave the statement
    // pointing into `params` either.
    odbc_reset_params(s->stmt);
    odbc_raise_error(result, environment, s->dbc, s->stmt);
}

void run_catalogue(const OdbcStatement* s, const DbRequest& request) {
    std::string p[3];
    bool given[3];
    // A pattern that was not given reaches the driver as a null pointer with length 0, which ODBC
    // distinguishes from an empty text.
    for (uint32_t i = 0; i < 3; i++) given[i] = db_pattern(request, i, p[i]);
    auto text = [&](int i) { return given[i] ? reinterpret_cast<const uint8_t*>(p[i].data()) : nullptr; };
    auto length = [&](int i) { return given[i] ? static_cast<int>(p[i].size()) : 0; };
    const int result = request.kind == DbRequest::TABLES
                           ? odbc_tables(s->stmt, text(0), length(0), text(1), length(1), text(2), length(2))
                           : odbc_columns(s->stmt, text(0), length(0), text(1), length(1), text(2), length(2));
    odbc_raise_error(result, environment, s->dbc, s->stmt);
}

Value* insert_on_statement(const Value& port, const Value& data) {
    const OdbcStatement* s = statement_of(port);
    if (data.type == T_STRING) {
        start_statement(port, s);
        run_with_arguments(s, db_text(data), {});
        return unset_value;
    }
    if (data.type != T_BLOCK) raise_invalid_arg(data);
    const uint32_t depth = protect_depth();
    // The block is read before start_statement, so a request that is thrown out or fails here
    // leaves the previous result and its position alone. The protect depth is put back only after
    // the statement has run, since the request's values are used until then.
    const DbRequest request = db_read_request(data);
    if (request.kind == DbRequest::THROWN) {
        restore_protect_depth(depth);
        return answer_value(request.sql);
    }
    start_statement(port, s);
    if (request.kind == DbRequest::SQL) run_with_arguments(s, db_text(request.sql), request.values);
    else run_catalogue(s, request);
    restore_protect_depth(depth);
    return unset_value;
}

Value* insert_on_connection(const Value& port, const Value& data) {
    if (data.type != T_BLOCK) raise_invalid_arg(data);
    const OdbcConnection* c = connection_of(port);
    const Series* block = series_of(data);
    // Starts at the block's own index and acts on the words in order, skipping whatever is neither
    // commit nor rollback. The auto-commit mode is asked only on meeting one of the two, so a
    // block without them does nothing and raises nothing.
    for (uint32_t i = index_of(data); i < block->tail; i++) {
        const Value word = *block_at(block, i);
        const bool commit = db_word_is(word, "commit");
        if (!commit && !db_word_is(word, "rollback")) continue;
        bool automatic = true;
        odbc_raise_error(odbc_get_autocommit(c->dbc, &automatic), environment, c->dbc, nullptr);
        if (automatic) db_raise("ODBC", "Cannot use transactions on this port");
        odbc_raise_error(odbc_end_transaction(c->dbc, commit), environment, c->dbc, nullptr);
    }
    return unset_value;
}

Value* insert_command(const Value& port, const Value& data) {
    return db_is_connection(port) ? insert_on_connection(port, data) : insert_on_statement(port, data);
}

// The locals as the connection's settings; a statement has its own copy only.
Value* update_command(const Value& port) {
    if (!db_is_connection(port)) return unset_value;
    const OdbcConnection* c = connection_of(port);
    const Value automatic = *db_local(port, DB_AUTO_COMMIT);
    if (automatic.type != T_LOGIC) db_raise("ODBC", "auto-commit must be of type: logic!");
    odbc_raise_error(odbc_set_autocommit(c->dbc, as_logic(automatic)), environment, c->dbc, nullptr);
    const Value access = *db_local(port, DB_ACCESS);
    // By now the auto-commit setting has already reached the driver, and it stays changed if this
    // raises.
    if (access.type != T_WORD) db_raise("ODBC", "access must be of type: word!");
    // A word other than read or write leaves the access mode as it is, without an error.
    if (db_word_is(access, "read")) odbc_raise_error(odbc_set_read_only(c->dbc, true), environment, c->dbc, nullptr);
    else if (db_word_is(access, "write")) odbc_raise_error(odbc_set_read_only(c->dbc, false), environment, c->dbc, nullptr);
    return unset_value;
}

// Passes silently over a statement with no live handle. It serves both the closing of a single
// statement and, as a callback, that of a connection's statements.
void drop_statement(const Value& statement) {
    const Value id = *port_field(statement, PORT_PORT_ID);
    if (id.type == T_INTEGER && host_handle(statement, id, HANDLE_ODBC_STATEMENT))
        close_host_handle(static_cast<uint32_t>(as_integer(id)));
}

Value* close_command(const Value& port) {
    if (port_field(port, PORT_PORT_ID)->type == T_NONE) db_raise_closed(port);
    if (!db_is_connection(port)) {
        drop_statement(port);
        db_detach_statement(port);
        set_none(*port_field(port, PORT_PORT_ID));
        return unset_value;
    }
    const OdbcConnection* c = connection_of(port);
    // Rolls back pending work first, because ODBC refuses to disconnect inside an open
    // transaction. The result is ignored so that closing goes on regardless.
    odbc_end_transaction(c->dbc, false);
    // Statements go before the disconnect, as their handles depend on the connection's. The
    // connection's own slot comes last, and `c` must not be used after that.
    db_close_statements(port, drop_statement);
    odbc_disconnect(c->dbc);
    close_port_handle(port, port_field(port, PORT_PORT_ID), HANDLE_ODBC_CONNECTION);
    return unset_value;
}

Value* query_command(const Value& port) {
    // Does not raise on a closed port: its port-id is none, so the status becomes false.
    set_logic(*port_field(port, PORT_STATUS), port_field(port, PORT_PORT_ID)->type != T_NONE);
    return unset_value;
}

// frame[0] is the port and frame[1] the first argument. Copy gets the whole frame, because it
// reads its refinement from frame[1] and the row count from frame[2].
Value* odbc_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return db_port_init(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case A_PICK: return pick_command(port);
    case A_COPY: return copy_command(frame, port);
    case A_INSERT: return insert_command(port, frame[1]);
    case CMD_UPDATE: return update_command(port);
    case CMD_CLOSE: return close_command(port);
    case CMD_QUERY: return query_command(port);
    default: raise_cannot_use(T_PORT, command);
    }
}

bool odbc_component_init() {
    build_db_locals_template();
    register_device(intern_symbol("odbc"), odbc_port_handler, nullptr, DeviceTraits{.name_closed = db_name_closed, .shown_field = db_shown_field});
    return true;
}

}  // namespace

OdbcStatement* odbc_statement(const Value& port) { return statement_of(port); }

int odbc_raise_error(int result, OdbcHandle env, OdbcHandle dbc, OdbcHandle stmt, bool raise) {
    // NO_DATA is no failure: ODBC also answers it for an update or delete that touched no row.
    if (result == ODBC_SUCCESS || result == ODBC_NO_DATA) return 0;
    if (result == ODBC_SUCCESS_WITH_INFO || !raise) return 1;
    char message[256], state[6];
    // Only the most specific handle given is asked, with no fallback to the others. If it has no
    // message, the text is built from the code, such as "Call failed (-1)".
    const bool found = stmt ? odbc_diagnostic(ODBC_STMT, stmt, message, sizeof message, state)
                       : dbc ? odbc_diagnostic(ODBC_DBC, dbc, message, sizeof message, state)
                       : env && odbc_diagnostic(ODBC_ENV, env, message, sizeof message, state);
    if (!found) std::snprintf(message, sizeof message, "Call failed (%d)", result);
    db_raise("ODBC", message);
}

void provide_odbc_device() { provide_component_init("odbc", odbc_component_init); }
