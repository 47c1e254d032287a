// The oracle device: the database port model over the Oracle client's
// version 7 calls. The client keeps the addresses of the logon and cursor
// areas and of the define and bind buffers until the cursor closes, so each
// connection and statement is a C++ record pinned in the host handle table;
// the binary! in port-id names its slot.
#include <cstring>
#include <vector>

#include "database/db_locals.h"
#include "database/db_port.h"
#include "database/oci7.h"
#include "database/oracle_client.h"
#include "database/oracle_device.h"
#include "database/oracle_sql.h"
#include "host/ports/device.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// Column names longer than this are cut. OracleColumn keeps one byte more, which stays zero and
// ends the name.
constexpr int NAME_ROOM = 32;

struct OracleStatement;

struct OracleConnection {
    OciLogonArea lda;
    uint8_t hda[OCI_HOST_AREA];
    std::vector<OracleStatement*> statements;  // open cursors, closed before the logoff
};

// One column of the current query. The client is given the addresses of indicator, returned_length
// and return_code and writes them at each fetch, so a column must not move in memory once it has
// been defined.
struct OracleColumn {
    int32_t size;
    int16_t type;
    char name[NAME_ROOM + 1];
    int32_t name_length;
    int32_t display;
    int16_t precision, scale, nullok;
    int16_t indicator;
    uint16_t returned_length;
    uint16_t return_code;
    uint32_t slot;  // offset into the column data
    // The form the client delivers the data in. It can differ from type, which still decides what
    // value is made of the data.
    int fetch_type;
};

// One open cursor with the buffers lent to the client. Neither data nor binds may be resized
// between handing out their addresses and the last client call that uses them.
struct OracleStatement {
    OciCursorArea cda;
    OracleConnection* connection;
    uint32_t handle;  // its own slot
    std::vector<OracleColumn> columns;
    std::vector<uint8_t> data;
    std::vector<uint8_t> binds;
};

// Cursor calls leave their code in the cursor area and logon calls in the logon area, so the
// caller passes the code, while the message is looked up through the logon area. The buffer has
// one byte more than the client is told of, so the text ends in a NUL even when the message fills
// it.
[[noreturn]] void oracle_raise_error(OciLogonArea* lda, uint16_t code) {
    char text[513] = {};
    oracle_client().oerhms(lda, static_cast<int16_t>(code), text, 512);
    text[512] = 0;
    db_raise("Oracle", text, static_cast<uint32_t>(strnlen(text, 512)));
}

// Also takes the statement off its connection's list, so the connection must still exist.
// release_connection depends on this removal to finish its loop.
void close_cursor(OracleStatement* s) {
    oracle_client().oclose(&s->cda);
    auto& list = s->connection->statements;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == s) {
            list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
}

void release_statement(void* object) {
    auto* s = static_cast<OracleStatement*>(object);
    close_cursor(s);
    delete s;
}

// The order matters: cursors are closed while the logon is alive, then the logoff runs, then the
// record is freed. Each close_host_handle reaches release_statement, which shortens the list, so
// the loop ends when the list is empty.
void release_connection(void* object) {
    auto* c = static_cast<OracleConnection*>(object);
    // Cursors that no statement port reaches any more still close first.
    while (!c->statements.empty()) close_host_handle(c->statements.back()->handle);
    oracle_client().ologof(&c->lda);
    delete c;
}

// Builds the port-id block: the slot number as a 4-byte binary!, followed by two none values.
// record_slot reads the same bytes back, so the two must change together.
Value record_block(uint32_t slot) {
    Value block;
    set_series(block, T_BLOCK, series_id(make_block(nullptr, 3)));
    // Allocating the binary below could set off a collection, so the new block is protected until
    // it is filled.
    save_value(block);
    Value record;
    set_series(record, T_BINARY, series_id(make_bytes(&slot, sizeof slot)));
    append_value(series_of(block), record);
    append_none(series_of(block));
    append_none(series_of(block));
    restore_protect_depth(protect_depth() - 1);
    return block;
}

// The slot the port-id's binary! names; 0 when the port has none.
uint32_t record_slot(const Value& port) {
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type != T_BLOCK) return 0;
    const Series* block = series_of(id);
    if (index_of(id) >= block->tail) return 0;
    const Value record = *block_at(block, index_of(id));
    // A port-id block that does not hold at least 4 bytes of binary at its index is refused
    // instead of being read short.
    if (record.type != T_BINARY || units_left(series_of(record), index_of(record)) < 4) raise_invalid_spec(id);
    uint32_t slot;
    // Copied bytewise because the binary's index may be odd, which would leave the number
    // unaligned.
    std::memcpy(&slot, bytes_at(series_of(record), index_of(record)), sizeof slot);
    return slot;
}

// The record of the port's slot; null when it has none, 505 when the slot is another's.
void* record_of(const Value& port, HandleKind kind) {
    Value cell;
    set_integer(cell, static_cast<int32_t>(record_slot(port)));
    return host_handle(port, cell, kind);
}

// Gives null for a connection port without a slot, for callers that handle that themselves;
// connection_of raises an error instead.
OracleConnection* open_connection_of(const Value& port) {
    return static_cast<OracleConnection*>(record_of(port, HANDLE_ORACLE_CONNECTION));
}

OracleConnection* connection_of(const Value& port) {
    OracleConnection* c = open_connection_of(port);
    if (!c) db_raise_not_open(port);
    return c;
}

OracleStatement* statement_of(const Value& port) {
    // A connection port's slot holds a connection record, so a statement command on it is answered
    // as not open before the slot is looked up.
    if (db_is_connection(port)) db_raise_not_open(port);
    auto* s = static_cast<OracleStatement*>(record_of(port, HANDLE_ORACLE_STATEMENT));
    if (!s) db_raise_not_open(port);
    return s;
}

// Runs at the end of a connect and again at each update of an open connection, so a changed
// auto-commit setting reaches the client only through one of these two.
void apply_locals(const Value& port, OracleConnection* c) {
    const Value automatic = *db_local(port, DB_AUTO_COMMIT);
    if (automatic.type != T_LOGIC) db_raise("Oracle", "auto-commit must be of type: logic!");
    const OciEntryPoints& oci = oracle_client();
    if ((as_logic(automatic) ? oci.ocon : oci.ocof)(&c->lda)) oracle_raise_error(&c->lda, c->lda.rc);
    if (db_local(port, DB_ACCESS)->type != T_WORD) db_raise("Oracle", "access must be of type: word!");
}

Value* connect_port(const Value& port) {
    const OciEntryPoints& oci = oracle_client();
    auto* c = new OracleConnection{};
    const Value host = *port_field(port, PORT_HOST);
    const Value user = *port_field(port, PORT_USER);
    const Value pass = *port_field(port, PORT_PASS);
    // The connect string comes from the host or, when that is none, from the target. If the chosen
    // field is not a string type, the client gets an empty string.
    const Value place = host.type == T_NONE ? *port_field(port, PORT_TARGET) : host;
    const std::string connect = is_string_type(place.type) ? db_text(place) : std::string();
    int failed;
    // Name and password count only as a pair: if either is not a string, both go to the client as
    // null pointers. The lengths of -1 tell the client that the strings end in a NUL.
    if (is_string_type(user.type) && is_string_type(pass.type)) {
        const std::string u = db_text(user), p = db_text(pass);
        failed = oci.olog(&c->lda, c->hda, u.c_str(), -1, p.c_str(), -1, connect.c_str(), -1, 0);
    } else {
        failed = oci.olog(&c->lda, c->hda, nullptr, -1, nullptr, -1, connect.c_str(), -1, 0);
    }
    if (failed) {
        // The message is fetched here and not through oracle_raise_error, because that never
        // returns: the record must be freed before the raise, and the message lookup still needs
        // the logon area inside it.
        char text[513] = {};
        oci.oerhms(&c->lda, static_cast<int16_t>(c->lda.rc), text, 512);
        delete c;
        db_raise("Oracle", text, static_cast<uint32_t>(strnlen(text, 512)));
    }
    // From here the handle table owns the record and frees it through release_connection. The slot
    // is in port-id before apply_locals runs, so the record can still be reached if a setting is
    // refused.
    const uint32_t slot = open_host_handle(port, HANDLE_ORACLE_CONNECTION, c, release_connection);
    *port_field(port, PORT_PORT_ID) = record_block(slot);
    set_state_integer(port, STATE_TAIL, 0);
    set_port_flags(port, DB_OPEN_FLAGS);
    apply_locals(port, c);
    return unset_value;
}

void open_statement(const Value& statement, const Value& connection) {
    OracleConnection* c =
        connection.type == T_PORT && db_is_connection(connection) ? open_connection_of(connection) : nullptr;
    // Without an open connection this call has to raise, since the code below uses c unchecked.
    if (!c) db_attach_statement(statement, connection, false);
    auto* s = new OracleStatement{};
    s->connection = c;
    if (oracle_client().oopen(&s->cda, &c->lda, nullptr, -1, -1, nullptr, -1)) {
        // The code lies inside the statement record, so it is saved before the record is deleted.
        const uint16_t code = s->cda.rc;
        delete s;
        oracle_raise_error(&c->lda, code);
    }
    // Listed only after the cursor has opened, so the closing code never meets a statement whose
    // cursor failed to open.
    c->statements.push_back(s);
    // The slot is kept in the record as well as in port-id, because release_connection has only
    // the record to go by.
    s->handle = open_host_handle(statement, HANDLE_ORACLE_STATEMENT, s, release_statement);
    *port_field(statement, PORT_PORT_ID) = record_block(s->handle);
    db_attach_statement(statement, connection, true);
}

// Works in three passes: describe every column, lay out the data buffer, then hand the addresses
// to the client. Defining columns while describing them would not work, since a later push_back
// could move the earlier ones.
void define_columns(OracleStatement* s) {
    const OciEntryPoints& oci = oracle_client();
    // Positions count from 1, and there is no count to stop at: the loop ends when the client
    // reports that no more columns exist.
    for (int pos = 1;; pos++) {
        OracleColumn col{};
        // Goes in as the room in the name buffer and comes back as the name's length, so it is set
        // afresh for each column.
        int32_t name_length = NAME_ROOM;
        if (oci.odescr(&s->cda, pos, &col.size, &col.type, col.name, &name_length, &col.display, &col.precision,
                       &col.scale, &col.nullok)) {
            if (s->cda.rc == OCI_NO_MORE_COLUMNS) break;
            oracle_raise_error(&s->connection->lda, s->cda.rc);
        }
        col.name_length = name_length < 0 ? 0 : name_length > NAME_ROOM ? NAME_ROOM : name_length;
        // A column without a usable display size takes its stored size, or 1 if that is not
        // positive either, so every slot has room.
        if (col.display <= 0) col.display = col.size > 0 ? col.size : 1;
        col.fetch_type = oracle_fetch_type(col.type);
        s->columns.push_back(col);
    }
    // Each slot holds the display size and the text's NUL, rounded to 4.
    uint32_t offset = 0;
    for (OracleColumn& col : s->columns) {
        col.slot = offset;
        // Display sizes of 10 and 22 need 11 and 23 bytes with the NUL and take 12 and 24, so the
        // slots start at 0 and 12 and the buffer is 36 bytes long.
        offset += (static_cast<uint32_t>(col.display) + 1 + 3) / 4 * 4;
    }
    // Sized in one step before any address is given out, because growing it later could move the
    // buffer under the client.
    s->data.assign(offset, 0);
    for (size_t i = 0; i < s->columns.size(); i++) {
        OracleColumn& col = s->columns[i];
        if (oci.odefin(&s->cda, static_cast<int>(i + 1), s->data.data() + col.slot, col.display + 1, col.fetch_type, -1,
                       &col.indicator, nullptr, -1, -1, &col.returned_length, &col.return_code))
            oracle_raise_error(&s->connection->lda, s->cda.rc);
    }
}

// Runs one text on the cursor in the order the client needs: parse, bind the arguments, define the
// columns, execute. The rows are left for fetch_row to collect.
void oracle_execute(const Value& port, OracleStatement* s, const std::string& sql, const std::vector<Value>& arguments) {
    const OciEntryPoints& oci = oracle_client();
    OciLogonArea* lda = &s->connection->lda;
    set_state_integer(port, STATE_FPOS, 0);
    // Emptied before the parse, so after a failed parse or a statement that is no query fetch_row
    // finds no columns and gives none.
    s->columns.clear();
    if (oci.oparse(&s->cda, sql.c_str(), static_cast<int32_t>(sql.size()), 0, 2)) oracle_raise_error(lda, s->cda.rc);
    if (!arguments.empty()) {
        const auto* text = reinterpret_cast<const uint8_t*>(sql.data());
        const std::vector<OraclePlaceholder> names = oracle_placeholders(text, static_cast<uint32_t>(sql.size()));
        // Arguments pair with placeholders by position, and pairing stops at the shorter of the
        // two lists: two placeholders and three arguments bind two values.
        const size_t n = names.size() < arguments.size() ? names.size() : arguments.size();
        std::vector<OracleBind> binds;
        s->binds.clear();
        // All values are packed before any address is taken, because each append may move the
        // buffer. That is also why a bind carries an offset and not a pointer.
        for (size_t i = 0; i < n; i++) binds.push_back(oracle_bind_value(arguments[i], s->binds));
        for (size_t i = 0; i < n; i++)
            if (oci.obndrv(&s->cda, sql.c_str() + names[i].start, static_cast<int>(names[i].length),
                           s->binds.data() + binds[i].offset, static_cast<int>(binds[i].length), binds[i].type, -1,
                           nullptr, nullptr, -1, -1))
                oracle_raise_error(lda, s->cda.rc);
    }
    // The parse has set the statement kind in the cursor area. Only a query has columns to define.
    if (s->cda.ft == OCI_QUERY) define_columns(s);
    if (oci.oexec(&s->cda)) oracle_raise_error(lda, s->cda.rc);
}

// One row as a block, or none when the rows are done. The caller holds the
// collector off: a value is made before its row takes it.
Value fetch_row(OracleStatement* s) {
    Value row;
    set_none(row);
    if (s->columns.empty()) return row;
    if (oracle_client().ofetch(&s->cda)) {
        // Running out of rows is reported through the same failure result as a real error, so the
        // code has to be told apart here.
        if (s->cda.rc == OCI_NO_DATA_FOUND) return row;
        oracle_raise_error(&s->connection->lda, s->cda.rc);
    }
    set_series(row, T_BLOCK, series_id(make_block(nullptr, static_cast<uint32_t>(s->columns.size()) + 1)));
    for (const OracleColumn& col : s->columns) {
        // A length the client reports past its slot is held to the slot.
        const uint32_t room = static_cast<uint32_t>(col.display) + (col.fetch_type == OCI_STRING ? 0 : 1);
        const uint32_t length = col.returned_length < room ? col.returned_length : room;
        // Uses the column's own type, not the fetch type: a number arrives as text and is scanned
        // back into a number here.
        append_value(series_of(row), oracle_column_value(col.type, s->data.data() + col.slot, length));
    }
    return row;
}

Value* open_command(const Value& port) {
    if (db_is_connection(port)) return connect_port(port);
    const Value connection = *port_field(port, PORT_SUB_PORT);
    if (connection.type != T_PORT) raise_invalid_spec(connection);
    open_statement(port, connection);
    return unset_value;
}

// Means two things: on a statement port it takes the next row, on a connection port it makes and
// opens a new statement port.
Value* pick_command(const Value& port) {
    if (!db_is_connection(port)) {
        OracleStatement* s = statement_of(port);
        GcHold hold;
        const Value row = fetch_row(s);
        // The row position moves only when a row was delivered, so picking past the end leaves it
        // alone.
        if (row.type == T_BLOCK) set_state_integer(port, STATE_FPOS, state_integer(port, STATE_FPOS) + 1);
        return answer_value(row);
    }
    const Value statement = db_new_statement(port);
    // The new port is not yet referenced from elsewhere here, so it is protected while
    // open_statement allocates.
    save_value(statement);
    open_statement(statement, port);
    restore_protect_depth(protect_depth() - 1);
    return answer_value(statement);
}

Value* copy_command(Value* frame, const Value& port) {
    OracleStatement* s = statement_of(port);
    // -1 stands for no limit. A given count below 0 becomes 0, which fetches nothing and answers
    // none.
    int64_t wanted = -1;
    if (refinement_given(frame[1])) {
        if (frame[2].type != T_INTEGER) raise_invalid_arg(frame[2]);
        wanted = as_integer(frame[2]) < 0 ? 0 : as_integer(frame[2]);
    }
    GcHold hold;
    Value block;
    set_series(block, T_BLOCK, series_id(make_block(nullptr, db_batch_rows(port))));
    int64_t delivered = 0;
    while (wanted < 0 || delivered < wanted) {
        const Value row = fetch_row(s);
        if (row.type != T_BLOCK) break;
        append_value(series_of(block), row);
        delivered++;
    }
    // Added in 64 bits and held at the 32-bit maximum: position 2147483600 plus 100 rows is stored
    // as 2147483647 instead of wrapping to a negative number.
    const int64_t moved = int64_t{state_integer(port, STATE_FPOS)} + delivered;
    set_state_integer(port, STATE_FPOS, moved > INT32_MAX ? INT32_MAX : static_cast<int32_t>(moved));
    return delivered ? answer_value(block) : none_value;
}

// A string runs as it stands, without arguments. A block is first read into a request, which is
// SQL with values, a catalogue query, or a throw.
Value* insert_on_statement(const Value& port, const Value& data) {
    OracleStatement* s = statement_of(port);
    if (data.type == T_STRING) {
        oracle_execute(port, s, db_text(data), {});
        return unset_value;
    }
    if (data.type != T_BLOCK) raise_invalid_arg(data);
    // Values protected while the request is read must stay so until the statement has run, so the
    // depth is noted here and restored on both ways out.
    const uint32_t depth = protect_depth();
    const DbRequest request = db_read_request(data);
    if (request.kind == DbRequest::THROWN) {
        restore_protect_depth(depth);
        // In this case request.sql holds the thrown value, not SQL, and it is passed on as the
        // answer.
        return answer_value(request.sql);
    }
    if (request.kind == DbRequest::SQL) {
        oracle_execute(port, s, db_text(request.sql), request.values);
    } else {
        // The patterns go as bound values, so a quote in one is only ever searched for.
        bool given[3];
        std::vector<Value> patterns;
        for (uint32_t i = 0; i < 3; i++) {
            given[i] = i < request.values.size() && request.values[i].type == T_STRING;
            // Only string patterns are kept, in order, which keeps them in step with the
            // placeholders. With the second and third given, the query has :p2 and :p3, and
            // patterns[0] and patterns[1] bind to them by position.
            if (given[i]) patterns.push_back(request.values[i]);
        }
        oracle_execute(port, s, oracle_catalogue_sql(request.kind == DbRequest::TABLES, given), patterns);
    }
    restore_protect_depth(depth);
    return unset_value;
}

// Walks the block from its index and runs each commit or rollback word in turn; anything else in
// the block is passed over.
Value* insert_on_connection(const Value& port, const Value& data) {
    if (data.type != T_BLOCK) raise_invalid_arg(data);
    OracleConnection* c = connection_of(port);
    const OciEntryPoints& oci = oracle_client();
    const Series* block = series_of(data);
    for (uint32_t i = index_of(data); i < block->tail; i++) {
        const Value word = *block_at(block, i);
        const bool commit = db_word_is(word, "commit");
        if (!commit && !db_word_is(word, "rollback")) continue;
        // Checked at the word itself, so a block without commit or rollback raises nothing even
        // under auto-commit.
        if (is_truthy(*db_local(port, DB_AUTO_COMMIT))) db_raise("Oracle", "Cannot use transactions on this port");
        if ((commit ? oci.ocom : oci.orol)(&c->lda)) oracle_raise_error(&c->lda, c->lda.rc);
    }
    return unset_value;
}

// Closes a statement's record if it has one and does nothing otherwise. It serves a single close
// and is also the callback for closing all statements of a connection.
void drop_statement(const Value& statement) {
    if (auto* s = static_cast<OracleStatement*>(record_of(statement, HANDLE_ORACLE_STATEMENT)))
        close_host_handle(s->handle);
}

Value* close_command(const Value& port) {
    if (port_field(port, PORT_PORT_ID)->type == T_NONE) db_raise_closed(port);
    if (db_is_connection(port)) {
        // Called only for its check: it raises if the connection is not open, before any statement
        // is touched.
        connection_of(port);
        db_close_statements(port, drop_statement);
        // Cursors whose ports were not reached by the line above are closed by release_connection,
        // which this call sets off.
        close_host_handle(record_slot(port));
    } else {
        drop_statement(port);
        db_detach_statement(port);
    }
    // Cleared last, because the steps above read the slot from port-id.
    set_none(*port_field(port, PORT_PORT_ID));
    return unset_value;
}

Value* oracle_port_handler(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT:
        // Loads the client already at init, so a library that cannot be used is reported before
        // anyone tries to open the port.
        oracle_client();
        return db_port_init(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case A_PICK: return pick_command(port);
    case A_COPY: return copy_command(frame, port);
    case A_INSERT: return db_is_connection(port) ? insert_on_connection(port, frame[1]) : insert_on_statement(port, frame[1]);
    case CMD_UPDATE:
        // Only connections have settings to send to the client; an update of a statement port does
        // nothing.
        if (db_is_connection(port)) apply_locals(port, connection_of(port));
        return unset_value;
    case CMD_CLOSE: return close_command(port);
    case CMD_QUERY:
        set_logic(*port_field(port, PORT_STATUS), port_field(port, PORT_PORT_ID)->type != T_NONE);
        return unset_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

bool oracle_component_init() {
    build_db_locals_template();
    register_device(intern_symbol("oracle"), oracle_port_handler, nullptr, DeviceTraits{.name_closed = db_name_closed});
    return true;
}

}  // namespace

void provide_oracle_device() { provide_component_init("oracle", oracle_component_init); }
