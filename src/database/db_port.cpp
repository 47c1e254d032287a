/*
 * Makes, links and closes the connection and statement ports that the database devices share. What
 * sub-port holds tells the two apart: a block makes a connection, a port a statement.
 * db_new_statement makes a statement and db_attach_statement links it from both sides; later it
 * leaves the block by itself or is closed with the others. Insert blocks become a DbRequest.
 */
#include "database/db_port.h"

#include <cstring>

#include "database/db_locals.h"
#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

Value text_value(const char* text, uint32_t length) {
    Value v;
    set_series(v, T_STRING, series_id(make_bytes(text, length)));
    return v;
}

Series* statement_block(const Value& connection) {
    const Value block = *port_field(connection, PORT_SUB_PORT);
    if (block.type != T_BLOCK) raise_invalid_spec(block);
    return series_of(block);
}

}  // namespace

Value* db_port_init(const Value& port, const Value& spec) {
    // A port made from an object of the port prototype is its own spec.
    if (!((spec.type == T_OBJECT || spec.type == T_PORT) && frame_of(spec) == port_frame(port)))
        parse_port_url(port, spec);
    // A port starts out as a connection; db_attach_statement later replaces this block with the
    // connection port. A block already in place is kept, with the statements in it.
    if (port_field(port, PORT_SUB_PORT)->type != T_BLOCK) {
        Value block;
        set_series(block, T_BLOCK, series_id(make_block(nullptr, 4)));
        *port_field(port, PORT_SUB_PORT) = block;
    }
    if (port_field(port, PORT_LOCALS)->type == T_NONE) {
        const Value locals = new_db_locals();
        *port_field(port, PORT_LOCALS) = locals;
    }
    return unset_value;
}

bool db_is_connection(const Value& port) { return port_field(port, PORT_SUB_PORT)->type == T_BLOCK; }

Value db_new_statement(const Value& connection) {
    const uint32_t depth = protect_depth();
    const Value* standard = object_field(*system_field(SYS_STANDARD), "port");
    if (!standard || standard->type != T_OBJECT) fatal_error(FATAL_BOOT);
    // Only the scheme is taken from the connection; the other fields keep the values of the
    // standard port object.
    Value object = *make_object(nullptr, frame_of(*standard), 0, OBJECT_EVALUATE);
    save_value(object);
    *block_at(frame_values(frame_of(object)), PORT_SCHEME) = *port_field(connection, PORT_SCHEME);
    const Value made = *make_port(object, 0);
    if (made.type == T_ERROR) throw_error(made);
    restore_protect_depth(depth);
    return made;
}

void db_raise_not_connected(const Value& source) {
    // The source must be protected before text_value allocates, as a collection there could free
    // it.
    save_value(source);
    Value what = text_value("Database", 8);
    save_value(what);
    raise_error_args(ERR_NOT_OPEN, what, source);
}

bool db_opens_statement(const Value& port, int command) {
    return (command == A_FIRST || command == A_PICK) && db_is_connection(port);
}

Value db_data_source(const Value& connection) {
    const Value host = *port_field(connection, PORT_HOST);
    if (host.type != T_NONE) return host;
    Value shown;
    return db_shown_field(connection, PORT_TARGET, shown) ? shown : *port_field(connection, PORT_TARGET);
}

// Copies the text part by part, each up to its ';'. "DSN=x;Pwd=ab;UID=u" gives
// "DSN=x;Pwd=********;UID=u": the key keeps its spelling, and the number of stars does not depend
// on the password.
std::string db_hide_password(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(';', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        // This may find the '=' of a later part: in "abc;PWD=x" the first part stops at 3 and the
        // '=' is at 7, so the key stays empty and the part is copied whole.
        const size_t equals = text.find('=', at);
        std::string key = equals < stop ? text.substr(at, equals - at) : std::string();
        while (!key.empty() && key.front() == ' ') key.erase(0, 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        const bool secret = key.size() == 3 && (key[0] | 32) == 'p' && (key[1] | 32) == 'w' && (key[2] | 32) == 'd';
        if (!secret) {
            out.append(text, at, stop - at);
            at = stop;
        } else {
            out.append(text, at, equals + 1 - at);
            out += "********";
            // A braced value may hold ';', and '}}' stands for one '}'.
            size_t next = stop;
            size_t v = equals + 1;
            while (v < text.size() && text[v] == ' ') v++;
            // In "PWD={a;b}}c};UID=u" the inner ';' and the '}}' are stepped over, the lone '}'
            // closes the value, and copying resumes at the ';' before UID.
            if (v < text.size() && text[v] == '{') {
                next = text.size();  // unclosed: the rest is the password
                for (size_t c = v + 1; c < text.size(); c++) {
                    if (text[c] != '}') continue;
                    if (c + 1 < text.size() && text[c + 1] == '}') {
                        c++;
                        continue;
                    }
                    next = text.find(';', c);
                    if (next == std::string::npos) next = text.size();
                    break;
                }
            }
            at = next;
        }
        // Stepping past the ';' is also what moves the loop on when a part is empty, as in "a;;b".
        if (at < text.size()) out += ';', at++;
    }
    return out;
}

bool db_shown_field(const Value& port, uint32_t field, Value& shown) {
    if (field != PORT_TARGET) return false;
    const Value target = *port_field(port, PORT_TARGET);
    if (!is_string_type(target.type)) return false;
    const std::string text = db_text(target);
    const std::string hidden = db_hide_password(text);
    // False means nothing was starred and shown is unset. Otherwise the starred text goes into a
    // new string, and the port's own target stays as it was.
    if (hidden == text) return false;
    set_series(shown, target.type, series_id(make_bytes(hidden.data(), static_cast<uint32_t>(hidden.size()))));
    return true;
}

void db_name_closed(const Value& port, int command) {
    if (db_opens_statement(port, command)) db_raise_not_connected(db_data_source(port));
}

// Raises before anything is changed when there is no connection. Overwriting sub-port then turns
// the new port from a connection into a statement, and the copied locals keep later changes to the
// connection's fields from reaching it.
void db_attach_statement(const Value& statement, const Value& connection, bool connected) {
    if (!connected) db_raise_not_connected(db_data_source(connection));
    Value own = statement;
    own.w2 = 0;
    *port_field(statement, PORT_SUB_PORT) = connection;
    append_value(statement_block(connection), own);
    set_port_flags(statement, DB_OPEN_FLAGS);
    const Value locals = copy_db_locals(*port_field(connection, PORT_LOCALS));
    *port_field(statement, PORT_LOCALS) = locals;
    set_state_integer(statement, STATE_FPOS, 0);
    set_state_integer(statement, STATE_TAIL, 0);
}

void db_detach_statement(const Value& statement) {
    const Value connection = *port_field(statement, PORT_SUB_PORT);
    if (connection.type != T_PORT || !db_is_connection(connection)) return;
    Series* block = statement_block(connection);
    // Ports are matched by frame, and the scan ends at the first match, since removal shifts the
    // cells after it.
    for (uint32_t i = 0; i < block->tail; i++)
        if (block_at(block, i)->type == T_PORT && frame_of(*block_at(block, i)) == port_frame(statement)) {
            remove_series(block, i, 1);
            return;
        }
}

void db_close_statements(const Value& connection, void (*drop)(const Value& statement)) {
    const Value block = *port_field(connection, PORT_SUB_PORT);
    save_value(block);
    Series* s = statement_block(connection);
    for (uint32_t i = 0; i < s->tail; i++) {
        const Value statement = *block_at(s, i);
        if (statement.type != T_PORT) continue;
        // The statement is already flagged closed when drop runs, but its port-id is cleared only
        // afterwards, so drop can still read it.
        set_port_flags(statement, PF_CLOSED);
        drop(statement);
        set_none(*port_field(statement, PORT_PORT_ID));
        forget_open_port(statement);
    }
    // A new block, not none, goes into sub-port, so the port still counts as a connection.
    Value empty;
    set_series(empty, T_BLOCK, series_id(make_block(nullptr, 4)));
    *port_field(connection, PORT_SUB_PORT) = empty;
    // Takes off the one level saved above, so drop must leave the protect depth as it found it.
    restore_protect_depth(protect_depth() - 1);
}

void db_raise(const char* library, const char* text, uint32_t length) {
    Value name = text_value(library, static_cast<uint32_t>(std::strlen(library)));
    save_value(name);
    const Value message = text_value(text, length);
    raise_error_args(ERR_BAD_BAD, name, message);
}

void db_raise(const char* library, const char* text) { db_raise(library, text, static_cast<uint32_t>(std::strlen(text))); }

void db_raise_not_open(const Value& port) { raise_not_open(port); }

void db_raise_closed(const Value& port) { raise_error_arg(ERR_ALREADY_CLOSED, port); }

bool db_word_is(const Value& v, const char* spelling) {
    if (v.type != T_WORD) return false;
    const Series* name = symbol_name(word_symbol(v));
    const size_t n = std::strlen(spelling);
    // The length is compared first, so "table" does not match "tables" and memcmp stays within the
    // name.
    return name->tail == n && std::memcmp(bytes_at(name, 0), spelling, n) == 0;
}

std::string db_text(const Value& v) {
    const Series* s = series_of(v);
    const uint32_t at = index_of(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, at < s->tail ? at : s->tail)), units_left(s, at));
}

DbRequest db_read_request(const Value& block) {
    Value reduced = *reduce_block(series_of(block), index_of(block));
    if (is_throw_value(reduced)) return DbRequest{DbRequest::THROWN, reduced, {}};
    save_value(reduced);
    const Series* s = series_of(reduced);
    DbRequest request{DbRequest::SQL, *none_value, {}};
    // Leading values that are neither string nor word are skipped: [5 "select 1"] runs the text.
    // String types other than T_STRING also stop the scan, but end in the raise below.
    uint32_t i = index_of(reduced);
    while (i < s->tail && !is_string_type(block_at(s, i)->type) && block_at(s, i)->type != T_WORD) i++;
    if (i >= s->tail) raise_invalid_arg(block);
    const Value head = *block_at(s, i);
    if (head.type == T_STRING) {
        request.sql = head;
        for (uint32_t j = i + 1; j < s->tail; j++) request.values.push_back(*block_at(s, j));
        return request;
    }
    if (db_word_is(head, "tables")) request.kind = DbRequest::TABLES;
    else if (db_word_is(head, "columns")) request.kind = DbRequest::COLUMNS;
    else raise_invalid_arg(head);
    // With the word at 0, cells 1 to 3 are taken and a fourth is ignored.
    for (uint32_t j = i + 1; j < s->tail && j <= i + 3; j++) request.values.push_back(*block_at(s, j));
    return request;
}

bool db_pattern(const DbRequest& request, uint32_t n, std::string& text) {
    // A slot beyond the values given counts as absent too, and text is then left untouched.
    if (n >= request.values.size() || request.values[n].type != T_STRING) return false;
    text = db_text(request.values[n]);
    return true;
}
