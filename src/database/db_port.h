// The model every database device shares. A connection port, opened on a
// data source, keeps the block of its open statement ports in `sub-port`; a
// statement port keeps its connection there. Statements are made with
// `first` or `pick` on the connection, run SQL sent with `insert` and give
// rows back through `copy`, `first` and `pick`.
//
//   db_port_init(port, spec)       the `init` command of every database device
//   db_is_connection(port)         whether `sub-port` holds a block
//   db_new_statement(connection)   a fresh statement port of the connection's scheme
//   db_attach_statement(s, c)      s becomes c's statement (flags, locals copy, fpos)
//   db_detach_statement(s)         s leaves its connection's block
//   db_close_statements(c, drop)   every statement of c closed (drop frees its library resources)
//   DbRequest / db_read_request    what an `insert` block of a statement asks for
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

// The flags of an open database port: read, write, open, direct, pass-thru.
constexpr uint32_t DB_OPEN_FLAGS = 0x480203;

Value* db_port_init(const Value& port, const Value& spec);
bool db_is_connection(const Value& port);
Value db_new_statement(const Value& connection);
// 501 ("Database" and the connection's host) when `connected` is false.
void db_attach_statement(const Value& statement, const Value& connection, bool connected);
void db_detach_statement(const Value& statement);
// Error 501 with "Database" and the data source: a statement asked of a
// connection that is not open.
[[noreturn]] void db_raise_not_connected(const Value& source);
// Whether the command asks a connection for a statement (first, pick).
bool db_opens_statement(const Value& port, int command);
// The connection's host, or its target when it has no host (with any
// password in it starred).
Value db_data_source(const Value& connection);
// A connection text (KEY=value;...) with the value of each PWD key, any
// case, as stars.
std::string db_hide_password(const std::string& text);
// The devices' `shown_field`: a target that holds a password shows it starred.
bool db_shown_field(const Value& port, uint32_t field, Value& shown);
// The devices' `name_closed`: a closed connection asked for a statement
// names its data source as an open one without a handle does.
void db_name_closed(const Value& port, int command);
// Each statement of the connection: flags closed, `drop` called, port-id none;
// then the connection's block is emptied.
void db_close_statements(const Value& connection, void (*drop)(const Value& statement));

// Error 329 with the library's name and a text.
[[noreturn]] void db_raise(const char* library, const char* text, uint32_t length);
[[noreturn]] void db_raise(const char* library, const char* text);
// Error 501 naming the port, as the dispatcher names a port that is not open.
[[noreturn]] void db_raise_not_open(const Value& port);
// Error 503 naming the port.
[[noreturn]] void db_raise_closed(const Value& port);

// A word of the given spelling, compared case-sensitively.
bool db_word_is(const Value& v, const char* spelling);

// The text of a string value from its position.
std::string db_text(const Value& v);

// An insert block reduced: SQL text with its arguments, or a catalogue query
// with up to three patterns (a pattern that is no string stays absent).
struct DbRequest {
    enum Kind { SQL, TABLES, COLUMNS, THROWN } kind;
    Value sql;                  // the string (kind SQL), or the break, return or throw that ended the reduction
    std::vector<Value> values;  // the arguments, or the three pattern slots
};
// Reduces the block (its values are kept on the protect stack until the
// caller restores the depth) and reads it; 305 when it asks for nothing.
// A break, return or throw met while reducing is kind THROWN, for the
// caller to answer.
DbRequest db_read_request(const Value& block);
// A catalogue pattern: its text, or false when the slot holds no string.
bool db_pattern(const DbRequest& request, uint32_t n, std::string& text);
