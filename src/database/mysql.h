// What the mysql device's files share. The device speaks the client side of
// the old MySQL protocol over a `tcp` channel per statement: packets of a
// 3-byte length and a sequence number, the greeting and login with the old
// password scramble, queries, result headers, column descriptors and rows.
//
// The pure parts (packet framing, length-coded fields, column descriptors,
// row values, statement text) work on bytes alone, so the fuzz target and
// the unit tests reach them without a server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

constexpr int32_t MYSQL_DEFAULT_PORT = 3306;

// ---- packets (mysql_packets.cpp) ---------------------------------------------

// One packet's payload, joined with its continuations (pieces of 0xFFFFFF
// bytes go on in the next packet), and the last piece's sequence number.
struct MysqlPacket {
    std::vector<uint8_t> payload;
    uint8_t sequence = 0;
};

enum MysqlScan : uint8_t {
    SCAN_WHOLE,       // a whole packet was taken
    SCAN_PARTIAL,     // more bytes are needed: `need` in all
    SCAN_BAD_LENGTH,  // a zero length on a packet continuing none, or a packet past the size limit
};
// Takes the packet at the front of the bytes; `consumed` is what it used.
MysqlScan mysql_take_packet(const uint8_t* data, size_t n, MysqlPacket& packet, size_t& consumed, size_t& need);

// An end marker: exactly the one byte 254. An error packet starts with 255.
bool mysql_is_end_marker(const MysqlPacket& packet);
bool mysql_is_error_packet(const MysqlPacket& packet);

// A cursor over a payload. Each read answers false when the field runs past
// the payload (the caller raises "Packet length error").
struct MysqlReader {
    const uint8_t* at;
    const uint8_t* end;
};
// A length-coded number: `null` for 251; 254 takes 8 bytes (the low 32 used).
bool mysql_read_length(MysqlReader& r, uint32_t& n, bool& null);
// A length-coded string: its bytes in [data, data + length).
bool mysql_read_text(MysqlReader& r, const uint8_t*& data, uint32_t& length, bool& null);

// What a server of the 4.1 protocol or later says of the session in an OK
// or end packet: its status word and, with session tracking, the client
// character set it changed to and whether the tracking itself changed.
constexpr uint16_t MYSQL_STATUS_NO_BACKSLASH_ESCAPES = 0x200;
constexpr uint16_t MYSQL_STATUS_SESSION_CHANGED = 0x4000;
struct MysqlAnswer {
    bool has_status = false;
    uint16_t status = 0;
    std::string charset_client;  // empty when not reported
    bool tracking_changed = false;  // what the server tracks was changed
    bool state_changed = false;     // the session changed, whether or not a variable was named
};
// An OK packet (first byte 0); `tracked` when the login asked for session
// tracking. False when a field runs past the payload.
bool mysql_parse_ok(const uint8_t* payload, size_t n, bool tracked, MysqlAnswer& answer);
// The end marker of the 4.1 protocol: 254 and at most 8 more bytes (the
// warning count, then the status). A row can start with 254 only when longer.
bool mysql_is_end_marker_41(const MysqlPacket& packet);
uint16_t mysql_end_status(const MysqlPacket& packet);

// What a column descriptor packet says of its column.
struct MysqlColumn {
    uint32_t display_length;
    uint32_t type;
};
bool mysql_parse_column(const uint8_t* payload, size_t n, MysqlColumn& column);
// The same for the 4.1 descriptor: six length-coded names, then fixed fields.
bool mysql_parse_column_41(const uint8_t* payload, size_t n, MysqlColumn& column);

// The value of one field of a row, by its column's type; none for an empty
// field and for a text that does not scan.
Value mysql_field_value(const MysqlColumn& column, const uint8_t* data, uint32_t length);
// A row packet as a block of one value per column (the caller holds the
// collector off); false when a field runs past the packet.
bool mysql_row_to_values(const uint8_t* payload, size_t n, const std::vector<MysqlColumn>& columns, Value& row);

// ---- statement text (mysql_statement.cpp) ------------------------------------

// The SQL text with each '?' outside quoted literals, identifiers and
// comments replaced by the next argument while arguments remain: none as
// NULL, any other value as its text, escaped, between single quotes.
// Without `backslash` (NO_BACKSLASH_ESCAPES) quotes are doubled, nothing else.
std::string mysql_build_statement(const uint8_t* sql, uint32_t length, const std::vector<Value>& arguments,
                                  bool backslash = true);
// The '?' markers outside quoted literals, identifiers and comments, as the
// server's lexer reads the text.
size_t mysql_count_markers(const uint8_t* sql, uint32_t length, bool backslash = true);
// An argument's text before escaping.
std::string mysql_value_text(const Value& v);
// Appends the bytes escaped for a quoted literal.
void mysql_escape(std::string& out, const uint8_t* bytes, size_t length, bool backslash = true);
// Whether a server character set can end a multi-byte character with the
// byte 0x5C, so that no escaping of an argument is safe in it.
bool mysql_charset_unsafe(uint32_t charset);
// A table name the show commands take as it stands: letters, digits, '_' and '$'.
bool mysql_plain_identifier(const std::string& name);

// ---- login (mysql_login.cpp) ---------------------------------------------------

// The old password hash of the bytes (blanks and tabs skipped).
void mysql_hash_323(const uint8_t* text, size_t length, uint32_t result[2]);
// The old scramble of the password with the salt's 8 bytes (up to a NUL).
void mysql_scramble_323(uint8_t out[8], const uint8_t salt[8], const uint8_t* password, size_t length);

constexpr uint32_t MYSQL_CLIENT_PROTOCOL_41 = 0x200;
constexpr uint32_t MYSQL_CLIENT_TRANSACTIONS = 0x2000;
constexpr uint32_t MYSQL_CLIENT_SESSION_TRACK = 0x800000;

struct MysqlGreeting {
    int32_t protocol;
    uint8_t salt[8];
    uint8_t charset;        // 0 when the greeting names none
    uint32_t capabilities;  // the low word, and the high word when the greeting has one
};
// False when the greeting is short, of a protocol below 9, or cut off.
bool mysql_parse_greeting(const uint8_t* payload, size_t n, MysqlGreeting& greeting);

// ---- the channel (mysql_channel.cpp) -------------------------------------------

// The channel's state, the 20-byte binary! in its locals' `data`.
struct MysqlConnState {
    int32_t protocol;
    uint8_t salt[8];
    uint32_t charset;  // the greeting's character set
    uint8_t sequence;
    uint8_t end_of_rows;  // 1 when no result rows are pending
    uint8_t session;      // MYSQL_SESSION_* bits, learnt from the server
    uint8_t link;         // MYSQL_LINK_* bits
};
static_assert(sizeof(MysqlConnState) == 20);

// The session's settings as a query of them found and the server's answers
// since have kept them. MYSQL_SESSION_KNOWN goes when a statement may have
// changed them unseen, and comes back with the next look; a server too old
// to answer leaves the greeting's character set to hold.
constexpr uint8_t MYSQL_SESSION_KNOWN = 1;
constexpr uint8_t MYSQL_SESSION_UNSAFE = 2;       // the client character set can end a character with 0x5C
constexpr uint8_t MYSQL_SESSION_NO_BACKSLASH = 4; // sql_mode has NO_BACKSLASH_ESCAPES

constexpr uint8_t MYSQL_LINK_41 = 1;      // the login was of the 4.1 protocol: answers carry the status
constexpr uint8_t MYSQL_LINK_TRACKS = 2;  // the server reports every change of a session variable
constexpr uint8_t MYSQL_LINK_LOST = 4;    // the connection broke: every statement says so

// Fresh channel locals on the tcp port: a zeroed state with end-of-rows 1 and no columns.
void mysql_new_channel_locals(const Value& channel);
MysqlConnState mysql_state(const Value& channel);
void mysql_set_state(const Value& channel, const MysqlConnState& state);

// End-of-rows is set, then 329 with "MySQL" and the text.
[[noreturn]] void mysql_raise(const Value& channel, const char* text);
// The same with the text of an error packet (from its byte 3).
[[noreturn]] void mysql_raise_server_error(const Value& channel, const MysqlPacket& packet);

void mysql_read_packet(const Value& channel, MysqlPacket& packet);
void mysql_write_packet(const Value& channel, const uint8_t* payload, size_t length);

constexpr uint8_t COM_QUIT = 1;
constexpr uint8_t COM_QUERY = 3;
// Drains pending rows, then sends the command; a query reads its result header.
void mysql_send_command(const Value& channel, uint8_t code, const std::string& argument);
// Asks the server for the session's client character set and sql_mode
// (after login, which ran init_connect, and whenever the server could not
// say what a statement changed).
void mysql_learn_session(const Value& channel);
// Asks a server that can report session changes to report every system
// variable's, so that no statement changes one unseen; a server that
// refuses leaves the port to look for itself.
void mysql_track_session(const Value& channel);
// Learns the session when no answer since the last look told its settings.
void mysql_know_session(const Value& channel);
// The lost-connection error, naming the channel's database and host; the
// channel is closed and stays lost.
[[noreturn]] void mysql_raise_lost(const Value& channel);
bool mysql_lost(const Value& channel);
// Whether arguments can be escaped safely in the session's character set.
bool mysql_escapable(const MysqlConnState& state);
// Up to `wanted` rows (-1 all) of the pending result as a block of row
// blocks; none when no rows are pending.
Value mysql_fetch_rows(const Value& channel, int64_t wanted);

// Logs in on the open channel.
void mysql_handshake(const Value& channel);
