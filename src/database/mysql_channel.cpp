// A statement's channel: the `tcp` port it talks to the server on. Packets
// are taken from the port's read-ahead, which large reads fill (the bytes
// already taken leave once a fill); the channel's state and the current
// result's column descriptors live in the port's locals.
#include <cstring>

#include "database/db_locals.h"
#include "database/db_port.h"
#include "database/mysql.h"
#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t READ_CHUNK = 1u << 16;
// Numbering starts at 1, for data and columns as they stand in the template object. CHANNEL_FIELDS
// is therefore 3, the least frame length channel_field accepts.
enum ChannelField : uint32_t { CHANNEL_DATA = 1, CHANNEL_COLUMNS, CHANNEL_FIELDS };

Value* channel_template;  // root: the object every channel's locals are cloned from

void build_channel_template() {
    if (!channel_template) channel_template = make_template_object("make object! [ data: columns: none]");
}

// Answers a pointer into the live frame, so assigning through it changes the channel. Locals that
// are no object, or too short, raise instead of being indexed.
Value* channel_field(const Value& channel, uint32_t field) {
    const Value locals = *port_field(channel, PORT_LOCALS);
    if (locals.type != T_OBJECT) raise_invalid_spec(locals);
    Series* values = frame_values(frame_of(locals));
    if (values->tail < CHANNEL_FIELDS) raise_invalid_spec(locals);
    return block_at(values, field);
}

// The checks for index 0 and at least 20 bytes are what let mysql_state and mysql_set_state copy
// the whole struct without bounds tests of their own.
Series* state_bytes(const Value& channel) {
    const Value data = *channel_field(channel, CHANNEL_DATA);
    if (data.type != T_BINARY || index_of(data) != 0 || series_of(data)->tail < sizeof(MysqlConnState))
        raise_invalid_spec(data);
    return series_of(data);
}

Series* columns_block(const Value& channel) {
    const Value columns = *channel_field(channel, CHANNEL_COLUMNS);
    if (columns.type != T_BLOCK) raise_invalid_spec(columns);
    return series_of(columns);
}

void set_end_of_rows(const Value& channel) {
    MysqlConnState state = mysql_state(channel);
    state.end_of_rows = 1;
    mysql_set_state(channel, state);
}

// The format follows the login's protocol: the bytes 254 0 0 2 0 end the rows on a 4.1 link, but
// on an old link only a lone 254 does.
bool is_end(uint8_t link, const MysqlPacket& packet) {
    return link & MYSQL_LINK_41 ? mysql_is_end_marker_41(packet) : mysql_is_end_marker(packet);
}

// What a statement may have changed is known only where the server tells:
// without it the session is looked at again before the next arguments.
void forget_session(MysqlConnState& state) { state.session &= static_cast<uint8_t>(~MYSQL_SESSION_KNOWN); }

// The bit is cleared as well as set, so a script that switches the mode off again is followed too.
void set_no_backslash(MysqlConnState& state, uint16_t status) {
    if (status & MYSQL_STATUS_NO_BACKSLASH_ESCAPES) state.session |= MYSQL_SESSION_NO_BACKSLASH;
    else state.session &= static_cast<uint8_t>(~MYSQL_SESSION_NO_BACKSLASH);
}

// Works on its own copy of the name, lowered in ASCII, so GBK and gbk match alike. In these
// encodings the second byte of a character can be 0x5C, which a backslash escape would tear apart.
// An empty name matches none.
bool unsafe_charset_name(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return name == "big5" || name == "sjis" || name == "gbk" || name == "cp932" || name == "gb18030";
}

// The end of a result: its status tells the sql_mode; a session change it
// flags but cannot name sends the port to look.
void note_end(const Value& channel, const MysqlPacket& packet) {
    MysqlConnState state = mysql_state(channel);
    state.end_of_rows = 1;
    // Five bytes are the marker, two of warning count and two of status. A shorter end marker
    // carries no status, and the session bits then stay as they were.
    if (state.link & MYSQL_LINK_41 && packet.payload.size() >= 5) {
        const uint16_t status = mysql_end_status(packet);
        set_no_backslash(state, status);
        if (status & MYSQL_STATUS_SESSION_CHANGED) forget_session(state);
    }
    mysql_set_state(channel, state);
}

void note_ok(const Value& channel, const MysqlPacket& packet) {
    MysqlConnState state = mysql_state(channel);
    // An OK packet of the old protocol says nothing of the session; send_packet has already
    // dropped MYSQL_SESSION_KNOWN where changes are not reported.
    if (!(state.link & MYSQL_LINK_41)) return;
    MysqlAnswer answer;
    // When the packet does not parse, none of its fields are used and the session is simply looked
    // at again.
    if (!mysql_parse_ok(packet.payload.data(), packet.payload.size(), state.link & MYSQL_LINK_TRACKS, answer)) {
        forget_session(state);
    } else {
        set_no_backslash(state, answer.status);
        if (!answer.charset_client.empty()) {
            if (unsafe_charset_name(answer.charset_client)) state.session |= MYSQL_SESSION_UNSAFE;
            else state.session &= static_cast<uint8_t>(~MYSQL_SESSION_UNSAFE);
        }
        // A change that names no client character set may still have made
        // one (what is tracked can have been narrowed): the port looks. A
        // script that changed the tracking, or a change flagged without the
        // state-change report the login asked for, leaves the port to look
        // each time.
        if (answer.state_changed && answer.charset_client.empty()) forget_session(state);
        if (answer.tracking_changed || (answer.status & MYSQL_STATUS_SESSION_CHANGED && !answer.state_changed)) {
            // With the bit gone, send_packet forgets the session before each later command, so the
            // next arguments cause a fresh look.
            state.link &= static_cast<uint8_t>(~MYSQL_LINK_TRACKS);
            forget_session(state);
        }
    }
    mysql_set_state(channel, state);
}

// A statement that failed may have changed the session before it did.
void note_error(const Value& channel) {
    MysqlConnState state = mysql_state(channel);
    forget_session(state);
    mysql_set_state(channel, state);
}

// The next packet of a result's rows: false at the end marker (noted); an
// error packet in place of a row is noted and left to the caller.
bool next_row(const Value& channel, uint8_t link, MysqlPacket& packet) {
    mysql_read_packet(channel, packet);
    if (is_end(link, packet)) {
        note_end(channel, packet);
        return false;
    }
    if (mysql_is_error_packet(packet)) note_error(channel);
    return true;
}

// A result's rows, or an error in their place, up to the end marker.
void drain_rows(const Value& channel) {
    const uint8_t link = mysql_state(channel).link;
    MysqlPacket packet;
    while (next_row(channel, link, packet)) {
        if (mysql_is_error_packet(packet)) {
            set_end_of_rows(channel);
            return;
        }
    }
}

bool parse_column(uint8_t link, const uint8_t* payload, size_t n, MysqlColumn& column) {
    return link & MYSQL_LINK_41 ? mysql_parse_column_41(payload, n, column) : mysql_parse_column(payload, n, column);
}

// The locals keep the raw descriptor packets, and each fetch parses them again with the format of
// the link they came over.
std::vector<MysqlColumn> result_columns(const Value& channel) {
    const uint8_t link = mysql_state(channel).link;
    const Series* block = columns_block(channel);
    std::vector<MysqlColumn> columns(block->tail);
    for (uint32_t i = 0; i < block->tail; i++) {
        const Value descriptor = *block_at(block, i);
        if (descriptor.type != T_BINARY) raise_invalid_spec(descriptor);
        const Series* s = series_of(descriptor);
        if (!parse_column(link, bytes_at(s, 0), s->tail, columns[i])) mysql_raise(channel, "Packet length error");
    }
    return columns;
}

// Tells the kinds of answer apart. A count of 0 is an OK packet and ends the result at once;
// otherwise that many descriptors and an end marker follow, and end-of-rows stays 0 so that
// mysql_fetch_rows goes on to the rows. Errors are raised.
void read_result_header(const Value& channel, MysqlPacket& packet) {
    const uint8_t link = mysql_state(channel).link;
    if (is_end(link, packet)) mysql_raise(channel, "Bad response");
    if (mysql_is_error_packet(packet)) {
        note_error(channel);
        mysql_raise_server_error(channel, packet);
    }
    MysqlReader r{packet.payload.data(), packet.payload.data() + packet.payload.size()};
    uint32_t count = 0, unused = 0;
    bool null = false;
    if (!mysql_read_length(r, count, null)) mysql_raise(channel, "Packet length error");
    // A first byte of 251 is the protocol's request for a local file, not a column count. It is
    // not served but raised.
    if (null) mysql_raise(channel, "Bad response");
    // On the old protocol one more number may follow the count; it is read only to check its
    // length. On a 4.1 link the rest of the packet is left for note_ok.
    if (!(link & MYSQL_LINK_41) && r.at < r.end && !mysql_read_length(r, unused, null))
        mysql_raise(channel, "Packet length error");
    Value columns;
    // The count comes from the server, so it reserves 64 entries at most and a wider result grows
    // the block. The block goes into the locals before any descriptor is made, which keeps it
    // reachable while they are allocated.
    set_series(columns, T_BLOCK, series_id(make_block(nullptr, count < 64 ? count : 64)));
    *channel_field(channel, CHANNEL_COLUMNS) = columns;
    if (count == 0) {
        note_ok(channel, packet);
        set_end_of_rows(channel);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        mysql_read_packet(channel, packet);
        if (is_end(link, packet)) mysql_raise(channel, "Too few column specs");
        if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
        MysqlColumn column;
        // The parsed column is thrown away: parsing here makes a bad descriptor fail with the
        // header instead of at the first fetch.
        if (!parse_column(link, packet.payload.data(), packet.payload.size(), column))
            mysql_raise(channel, "Packet length error");
        Value descriptor;
        set_series(descriptor, T_BINARY,
                   series_id(make_bytes(packet.payload.data(), static_cast<uint32_t>(packet.payload.size()))));
        append_value(columns_block(channel), descriptor);
    }
    // This marker closes the descriptors, not the rows, so it is not given to note_end, which
    // would set end-of-rows and hide the rows still to come.
    mysql_read_packet(channel, packet);
    if (!is_end(link, packet)) mysql_raise(channel, "Too many column specs");
}

}  // namespace

// The locals and the data are protected while later values are allocated; the columns block needs
// none, as nothing is allocated between making and storing it. End-of-rows starts at 1 so that the
// first command does not try to drain a result that never was.
void mysql_new_channel_locals(const Value& channel) {
    build_channel_template();
    const uint32_t depth = protect_depth();
    const Value locals = *make_object(nullptr, frame_of(*channel_template), 0, OBJECT_EVALUATE);
    save_value(locals);
    MysqlConnState state{};
    state.end_of_rows = 1;
    Value data, columns;
    set_series(data, T_BINARY, series_id(make_bytes(&state, sizeof state)));
    save_value(data);
    set_series(columns, T_BLOCK, series_id(make_block(nullptr, 4)));
    Series* values = frame_values(frame_of(locals));
    *block_at(values, CHANNEL_DATA) = data;
    *block_at(values, CHANNEL_COLUMNS) = columns;
    *port_field(channel, PORT_LOCALS) = locals;
    restore_protect_depth(depth);
}

// Answers a copy, which callers change and store with mysql_set_state. A copy held across a call
// that stores the state itself is stale, and storing it would undo that call's changes; take a new
// one after reading or sending packets.
MysqlConnState mysql_state(const Value& channel) {
    MysqlConnState state;
    std::memcpy(&state, bytes_at(state_bytes(channel), 0), sizeof state);
    return state;
}

void mysql_set_state(const Value& channel, const MysqlConnState& state) {
    std::memcpy(bytes_at(state_bytes(channel), 0), &state, sizeof state);
}

// End-of-rows is set before the throw so that the next command does not wait for rows of a result
// that has been given up.
void mysql_raise(const Value& channel, const char* text) {
    set_end_of_rows(channel);
    db_raise("MySQL", text);
}

void mysql_raise_server_error(const Value& channel, const MysqlPacket& packet) {
    set_end_of_rows(channel);
    size_t n = packet.payload.size();
    const char* text = reinterpret_cast<const char*>(packet.payload.data());
    // The 4.1 protocol puts '#' and the five-character SQL state before the message.
    size_t from = 3;
    // Byte 0 is 255, bytes 1 and 2 the error number, then #42S02 fills bytes 3 to 8 and the
    // message starts at 9. The length test comes first so that byte 3 exists. A packet with
    // nothing past the start gives an empty text.
    if (mysql_state(channel).link & MYSQL_LINK_41 && n >= 9 && text[3] == '#') from = 9;
    db_raise("MySQL", n > from ? text + from : "", n > from ? static_cast<uint32_t>(n - from) : 0);
}

void mysql_raise_lost(const Value& channel) {
    MysqlConnState state = mysql_state(channel);
    // The bit is stored before the channel is closed; statement_channel finds it there later and
    // raises this same error again.
    state.link |= MYSQL_LINK_LOST;
    state.end_of_rows = 1;
    mysql_set_state(channel, state);
    const Value host = *port_field(channel, PORT_HOST);
    const Value target = *port_field(channel, PORT_TARGET);
    std::string text = "Lost connection to ";
    // With the database shop the text reads "Lost connection to database shop on" and the host. A
    // target that is no string, or has nothing left from its index, gives "server" instead.
    if (is_string_type(target.type) && units_left(series_of(target), index_of(target)) > 0)
        text += "database " + db_text(target) + " on ";
    else
        text += "server ";
    text += mysql_value_text(host);  // the channel's host is a tuple once looked up
    // The socket is of no more use; the statement stays lost until closed.
    if (has_flag(channel, PF_OPEN)) try_port_command(channel, CMD_CLOSE);
    db_raise("MySQL", text.c_str());
}

bool mysql_lost(const Value& channel) {
    const Value locals = *port_field(channel, PORT_LOCALS);
    // The type is tested first because mysql_state raises on a channel that has no locals object
    // yet.
    return locals.type == T_OBJECT && mysql_state(channel).link & MYSQL_LINK_LOST;
}

namespace {

// A socket the server dropped or reset reads or writes nothing (0): the
// caller names the connection lost. Time-outs and other errors pass as they are.
template <typename Io>
int32_t unless_broken(Io io) {
    const CatchState saved = CatchState::save();
    try {
        return io();
    } catch (const ScriptError& e) {
        const int code = error_code(e.error);
        if (code != ERR_READ_ERROR && code != ERR_WRITE_ERROR) throw;
        saved.restore();
        return 0;
    }
}

}  // namespace

// Tries to take a packet from the read-ahead; while it is incomplete, reads more and scans again
// from the packet's first byte. One fill may hold many packets, which later calls take without
// touching the socket.
void mysql_read_packet(const Value& channel, MysqlPacket& packet) {
    for (;;) {
        Value* in = state_field(channel, STATE_IN_BUFFER);
        if (in->type != T_STRING) {
            Value fresh;
            // The buffer is made on first use, with one byte more than a chunk for the terminator.
            // The field is looked up again after the allocation.
            set_series(fresh, T_STRING, series_id(make_series(READ_CHUNK + 1, 1)));
            in = state_field(channel, STATE_IN_BUFFER);
            *in = fresh;
        }
        Series* s = series_of(*in);
        const uint32_t at = index_of(*in);
        // An index past the tail would make the unsigned remainder below wrap to a huge length.
        if (at > s->tail) raise_invalid_spec(*in);
        size_t consumed = 0, need = 0;
        switch (mysql_take_packet(bytes_at(s, at), s->tail - at, packet, consumed, need)) {
        case SCAN_WHOLE: {
            const uint32_t next = at + static_cast<uint32_t>(consumed);
            // With 30 bytes read and a first packet of 12, the index moves to 12; after the next
            // 18 the buffer is empty and starts over at 0 without moving a byte.
            if (next == s->tail) {
                s->tail = 0;
                term_series(s);
                set_index(*in, 0);
            } else {
                set_index(*in, next);
            }
            MysqlConnState state = mysql_state(channel);
            // The server's number is kept because mysql_write_packet counts on from it when a
            // reply belongs to the same exchange.
            state.sequence = packet.sequence;
            mysql_set_state(channel, state);
            return;
        }
        case SCAN_BAD_LENGTH: mysql_raise(channel, "Packet length error");
        case SCAN_PARTIAL: break;
        }
        // The unfinished packet must start at 0 before the tail can be compared with the size it
        // needs.
        if (at > 0) {
            remove_series(s, 0, at);
            set_index(*in, 0);
        }
        // Needing 300000 bytes with 40000 present reads 260000; needing 50000 reads a full chunk
        // of 65536. The fallback of 1 keeps the subtraction from wrapping.
        const size_t missing = need > s->tail ? need - s->tail : 1;
        const uint32_t count = missing > READ_CHUNK ? static_cast<uint32_t>(missing) : READ_CHUNK;
        if (unless_broken([&] { return device_read(channel, s, count); }) <= 0) mysql_raise_lost(channel);
    }
}

void mysql_write_packet(const Value& channel, const uint8_t* payload, size_t length) {
    constexpr size_t PIECE = 0xFFFFFF;
    const uint32_t depth = protect_depth();
    MysqlConnState state = mysql_state(channel);
    // Four header bytes for each piece and one for the terminator: a payload of 5 takes 10. At
    // exactly 0xFFFFFF bytes the division counts the empty closing piece too.
    Series* out = make_series(static_cast<uint32_t>(length + 4 * (length / PIECE + 1)) + 1, 1);
    Value wire;
    set_series(wire, T_BINARY, series_id(out));
    // The packet is protected because the write command below runs while it is still being sent.
    save_value(wire);
    // A payload of a whole piece or more goes in pieces; one of exactly the
    // piece length is followed by an empty one.
    size_t from = 0, piece;
    do {
        piece = length - from < PIECE ? length - from : PIECE;
        // The length goes low byte first: 300 becomes 44 1 0. The sequence number is one byte and
        // wraps from 255 to 0.
        const uint8_t header[4] = {static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8),
                                   static_cast<uint8_t>(piece >> 16), ++state.sequence};
        append_series(out, header, 4);
        append_series(out, payload + from, static_cast<uint32_t>(piece));
        from += piece;
    } while (piece == PIECE);
    mysql_set_state(channel, state);
    // The port may write less than asked. With 1000 bytes of which 600 went out, the next round
    // starts at index 600 and sets STATE_NUM to 400. An answer that is no integer counts as 0 and
    // so as a lost connection.
    for (uint32_t sent = 0; sent < out->tail;) {
        set_state_integer(channel, STATE_NUM, static_cast<int32_t>(out->tail - sent));
        Value at = wire;
        set_index(at, sent);
        const int32_t n = unless_broken([&] {
            const Value answer = *run_port_command(channel, CMD_WRITE, &at);
            return answer.type == T_INTEGER ? as_integer(answer) : 0;
        });
        if (n <= 0) mysql_raise_lost(channel);
        sent += static_cast<uint32_t>(n);
    }
    restore_protect_depth(depth);
}

namespace {

void send_packet(const Value& channel, uint8_t code, const std::string& argument) {
    // Quitting needs no pending rows read first.
    if (code != COM_QUIT && !mysql_state(channel).end_of_rows) drain_rows(channel);
    MysqlConnState state = mysql_state(channel);
    // The write adds one before using the number, so 255 makes every command start at sequence 0.
    state.sequence = 255;
    state.end_of_rows = 0;
    // This follows the drain, which may itself store session bits. A server that does not report
    // changes may be about to run a statement that makes one, so what is known is dropped before
    // sending.
    if (!(state.link & MYSQL_LINK_TRACKS)) forget_session(state);
    mysql_set_state(channel, state);
    std::string payload(1, static_cast<char>(code));
    payload += argument;
    mysql_write_packet(channel, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

// Finds the word only as a whole entry of a comma-separated list. Looking for ANSI in
// ANSI_QUOTES,ANSI, the match at 0 fails because '_' follows, and the one at 12 is taken.
bool contains_word(const std::string& text, const char* word) {
    const size_t n = std::strlen(word);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == ',';
        const bool ends = at + n == text.size() || text[at + n] == ',';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

void mysql_send_command(const Value& channel, uint8_t code, const std::string& argument) {
    send_packet(channel, code, argument);
    // No answer is read after a quit; the channel is closed straight away. After a query the
    // header has been read, and rows, if there are any, are left pending for mysql_fetch_rows.
    if (code == COM_QUIT) {
        run_port_command(channel, CMD_CLOSE);
        return;
    }
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    read_result_header(channel, packet);
}

void mysql_track_session(const Value& channel) {
    if (!(mysql_state(channel).link & MYSQL_LINK_TRACKS)) return;
    send_packet(channel, COM_QUERY, "SET SESSION session_track_system_variables = '*', session_track_state_change = ON");
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    MysqlConnState state = mysql_state(channel);
    // A refusal is not raised: the bit is cleared and the session is queried when needed instead.
    if (mysql_is_error_packet(packet)) {
        state.link &= static_cast<uint8_t>(~MYSQL_LINK_TRACKS);
        state.end_of_rows = 1;
        mysql_set_state(channel, state);
        return;
    }
    read_result_header(channel, packet);
    if (!mysql_state(channel).end_of_rows) drain_rows(channel);
    // The answer reports this very change of what is tracked.
    state = mysql_state(channel);
    // note_ok clears the bit when it sees the tracking change, so it is put back once the answer
    // has been read. The state is read anew for this, since the earlier copy is out of date.
    state.link |= MYSQL_LINK_TRACKS;
    mysql_set_state(channel, state);
}

void mysql_know_session(const Value& channel) {
    // The end marker of pending rows can itself drop MYSQL_SESSION_KNOWN, so the rows are drained
    // before the bit is tested.
    if (!mysql_state(channel).end_of_rows) drain_rows(channel);
    if (!(mysql_state(channel).session & MYSQL_SESSION_KNOWN)) mysql_learn_session(channel);
}

void mysql_learn_session(const Value& channel) {
    // Where the server reports changes, the look also makes sure that it
    // still reports all of them: a script may have narrowed that since.
    const bool tracks = mysql_state(channel).link & MYSQL_LINK_TRACKS;
    send_packet(channel, COM_QUERY,
                tracks ? "select @@character_set_client, @@sql_mode, @@session_track_system_variables, "
                         "@@session_track_state_change"
                       : "select @@character_set_client, @@sql_mode");
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    // The known bit is not set on this path, so a later mysql_know_session may ask again. While it
    // is unset, mysql_escapable goes by the greeting's character set.
    if (mysql_is_error_packet(packet)) {
        set_end_of_rows(channel);
        return;
    }
    read_result_header(channel, packet);
    const uint32_t depth = protect_depth();
    const Value rows = mysql_fetch_rows(channel, -1);
    save_value(rows);
    std::string texts[4];
    bool state_change = false;
    if (rows.type == T_BLOCK && series_of(rows)->tail > 0 && block_at(series_of(rows), 0)->type == T_BLOCK) {
        const Series* row = series_of(*block_at(series_of(rows), 0));
        // A column that is missing or came as none leaves its text empty; an empty sql_mode thus
        // counts as having no modes.
        for (uint32_t i = 0; i < 4 && i < row->tail; i++) {
            const Value v = *block_at(row, i);
            if (is_string_type(v.type)) texts[i] = db_text(v);
            // The setting may arrive as an integer or as text, so 1, "1" and "ON" all count as on.
            if (i == 3) state_change = (v.type == T_INTEGER && as_integer(v) == 1) || texts[3] == "1" || texts[3] == "ON";
        }
    }
    restore_protect_depth(depth);
    MysqlConnState state = mysql_state(channel);
    // Assigned, not added, so old bits go. It must come after the fetch, because sending the query
    // and reading its end marker also write the session bits.
    state.session = MYSQL_SESSION_KNOWN;
    if (unsafe_charset_name(texts[0])) state.session |= MYSQL_SESSION_UNSAFE;
    if (contains_word(texts[1], "NO_BACKSLASH_ESCAPES")) state.session |= MYSQL_SESSION_NO_BACKSLASH;
    // Unless all variables and the state change are still reported, a statement could change the
    // session unseen, so the port goes back to looking for itself.
    if (tracks && !(texts[2] == "*" && state_change)) state.link &= static_cast<uint8_t>(~MYSQL_LINK_TRACKS);
    mysql_set_state(channel, state);
}

bool mysql_escapable(const MysqlConnState& state) {
    // A looked-up session wins over the greeting, since a script may have changed the client
    // character set after the login.
    if (state.session & MYSQL_SESSION_KNOWN) return !(state.session & MYSQL_SESSION_UNSAFE);
    return !mysql_charset_unsafe(state.charset);
}

// None means no result was pending, an empty block that no further row was delivered. The loop
// stops at the wanted count without looking for the end marker: after 3 of 3 rows the result still
// counts as pending, the next call reads the marker and answers an empty block, and the one after
// that none.
Value mysql_fetch_rows(const Value& channel, int64_t wanted) {
    Value rows;
    set_none(rows);
    if (mysql_state(channel).end_of_rows) return rows;
    const std::vector<MysqlColumn> columns = result_columns(channel);
    // The rows block and the row being built are held by nothing the collector can see, so it is
    // kept off until this returns or throws.
    GcHold hold;
    set_series(rows, T_BLOCK, series_id(make_block(nullptr, wanted > 0 && wanted < 16 ? static_cast<uint32_t>(wanted) : 16)));
    const uint8_t link = mysql_state(channel).link;
    MysqlPacket packet;
    for (int64_t got = 0; wanted < 0 || got < wanted; got++) {
        if (!next_row(channel, link, packet)) break;
        // An error among the rows abandons the whole fetch: rows gathered by this call are dropped
        // and the server's message is raised.
        if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
        Value row;
        if (!mysql_row_to_values(packet.payload.data(), packet.payload.size(), columns, row))
            mysql_raise(channel, "Packet length error");
        append_value(series_of(rows), row);
    }
    return rows;
}
