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
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t READ_CHUNK = 1u << 16;
enum ChannelField : uint32_t { CHANNEL_DATA = 1, CHANNEL_COLUMNS, CHANNEL_FIELDS };

Value* channel_template;  // root: the object every channel's locals are cloned from

void build_channel_template() {
    if (!channel_template) channel_template = make_template_object("make object! [ data: columns: none]");
}

Value* channel_field(const Value& channel, uint32_t field) {
    const Value locals = *port_field(channel, PORT_LOCALS);
    if (locals.type != T_OBJECT) raise_invalid_spec(locals);
    Series* values = frame_values(frame_of(locals));
    if (values->tail < CHANNEL_FIELDS) raise_invalid_spec(locals);
    return block_at(values, field);
}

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

// A result's rows, or an error in their place, up to the end marker.
void drain_rows(const Value& channel) {
    MysqlPacket packet;
    do mysql_read_packet(channel, packet);
    while (!mysql_is_end_marker(packet) && !mysql_is_error_packet(packet));
    set_end_of_rows(channel);
}

std::vector<MysqlColumn> result_columns(const Value& channel) {
    const Series* block = columns_block(channel);
    std::vector<MysqlColumn> columns(block->tail);
    for (uint32_t i = 0; i < block->tail; i++) {
        const Value descriptor = *block_at(block, i);
        if (descriptor.type != T_BINARY) raise_invalid_spec(descriptor);
        const Series* s = series_of(descriptor);
        if (!mysql_parse_column(bytes_at(s, 0), s->tail, columns[i])) mysql_raise(channel, "Packet length error");
    }
    return columns;
}

void read_result_header(const Value& channel, MysqlPacket& packet) {
    if (mysql_is_end_marker(packet)) mysql_raise(channel, "Bad response");
    if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
    MysqlReader r{packet.payload.data(), packet.payload.data() + packet.payload.size()};
    uint32_t count = 0, unused = 0;
    bool null = false;
    if (!mysql_read_length(r, count, null)) mysql_raise(channel, "Packet length error");
    if (null) mysql_raise(channel, "Bad response");
    if (r.at < r.end && !mysql_read_length(r, unused, null)) mysql_raise(channel, "Packet length error");
    Value columns;
    set_series(columns, T_BLOCK, series_id(make_block(nullptr, count < 64 ? count : 64)));
    *channel_field(channel, CHANNEL_COLUMNS) = columns;
    if (count == 0) {
        set_end_of_rows(channel);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        mysql_read_packet(channel, packet);
        if (mysql_is_end_marker(packet)) mysql_raise(channel, "Too few column specs");
        if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
        MysqlColumn column;
        if (!mysql_parse_column(packet.payload.data(), packet.payload.size(), column))
            mysql_raise(channel, "Packet length error");
        Value descriptor;
        set_series(descriptor, T_BINARY,
                   series_id(make_bytes(packet.payload.data(), static_cast<uint32_t>(packet.payload.size()))));
        append_value(columns_block(channel), descriptor);
    }
    mysql_read_packet(channel, packet);
    if (!mysql_is_end_marker(packet)) mysql_raise(channel, "Too many column specs");
}

}  // namespace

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

MysqlConnState mysql_state(const Value& channel) {
    MysqlConnState state;
    std::memcpy(&state, bytes_at(state_bytes(channel), 0), sizeof state);
    return state;
}

void mysql_set_state(const Value& channel, const MysqlConnState& state) {
    std::memcpy(bytes_at(state_bytes(channel), 0), &state, sizeof state);
}

void mysql_raise(const Value& channel, const char* text) {
    set_end_of_rows(channel);
    db_raise("MySQL", text);
}

void mysql_raise_server_error(const Value& channel, const MysqlPacket& packet) {
    set_end_of_rows(channel);
    const size_t n = packet.payload.size();
    const char* text = reinterpret_cast<const char*>(packet.payload.data());
    db_raise("MySQL", n > 3 ? text + 3 : "", n > 3 ? static_cast<uint32_t>(n - 3) : 0);
}

void mysql_read_packet(const Value& channel, MysqlPacket& packet) {
    for (;;) {
        Value* in = state_field(channel, STATE_IN_BUFFER);
        if (in->type != T_STRING) {
            Value fresh;
            set_series(fresh, T_STRING, series_id(make_series(READ_CHUNK + 1, 1)));
            in = state_field(channel, STATE_IN_BUFFER);
            *in = fresh;
        }
        Series* s = series_of(*in);
        const uint32_t at = index_of(*in);
        if (at > s->tail) raise_invalid_spec(*in);
        size_t consumed = 0, need = 0;
        switch (mysql_take_packet(bytes_at(s, at), s->tail - at, packet, consumed, need)) {
        case SCAN_WHOLE: {
            const uint32_t next = at + static_cast<uint32_t>(consumed);
            if (next == s->tail) {
                s->tail = 0;
                term_series(s);
                set_index(*in, 0);
            } else {
                set_index(*in, next);
            }
            MysqlConnState state = mysql_state(channel);
            state.sequence = packet.sequence;
            mysql_set_state(channel, state);
            return;
        }
        case SCAN_BAD_LENGTH: mysql_raise(channel, "Packet length error");
        case SCAN_PARTIAL: break;
        }
        if (at > 0) {
            remove_series(s, 0, at);
            set_index(*in, 0);
        }
        const size_t missing = need > s->tail ? need - s->tail : 1;
        const uint32_t count = missing > READ_CHUNK ? static_cast<uint32_t>(missing) : READ_CHUNK;
        if (device_read(channel, s, count) <= 0) mysql_raise(channel, "Lost connection to server");
    }
}

void mysql_write_packet(const Value& channel, const uint8_t* payload, size_t length) {
    constexpr size_t PIECE = 0xFFFFFF;
    const uint32_t depth = protect_depth();
    MysqlConnState state = mysql_state(channel);
    Series* out = make_series(static_cast<uint32_t>(length + 4 * (length / PIECE + 1)) + 1, 1);
    Value wire;
    set_series(wire, T_BINARY, series_id(out));
    save_value(wire);
    // A payload of a whole piece or more goes in pieces; one of exactly the
    // piece length is followed by an empty one.
    size_t from = 0, piece;
    do {
        piece = length - from < PIECE ? length - from : PIECE;
        const uint8_t header[4] = {static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8),
                                   static_cast<uint8_t>(piece >> 16), ++state.sequence};
        append_series(out, header, 4);
        append_series(out, payload + from, static_cast<uint32_t>(piece));
        from += piece;
    } while (piece == PIECE);
    mysql_set_state(channel, state);
    for (uint32_t sent = 0; sent < out->tail;) {
        set_state_integer(channel, STATE_NUM, static_cast<int32_t>(out->tail - sent));
        Value at = wire;
        set_index(at, sent);
        const Value answer = *run_port_command(channel, CMD_WRITE, &at);
        const int32_t n = answer.type == T_INTEGER ? as_integer(answer) : 0;
        if (n <= 0) mysql_raise(channel, "Lost connection to server");
        sent += static_cast<uint32_t>(n);
    }
    restore_protect_depth(depth);
}

namespace {

void send_packet(const Value& channel, uint8_t code, const std::string& argument) {
    // Quitting needs no pending rows read first.
    if (code != COM_QUIT && !mysql_state(channel).end_of_rows) drain_rows(channel);
    MysqlConnState state = mysql_state(channel);
    state.sequence = 255;
    state.end_of_rows = 0;
    mysql_set_state(channel, state);
    std::string payload(1, static_cast<char>(code));
    payload += argument;
    mysql_write_packet(channel, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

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
    if (code == COM_QUIT) {
        run_port_command(channel, CMD_CLOSE);
        return;
    }
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    read_result_header(channel, packet);
}

void mysql_learn_session(const Value& channel) {
    send_packet(channel, COM_QUERY, "select @@character_set_client, @@sql_mode");
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    if (mysql_is_error_packet(packet)) {
        set_end_of_rows(channel);
        return;
    }
    read_result_header(channel, packet);
    const uint32_t depth = protect_depth();
    const Value rows = mysql_fetch_rows(channel, -1);
    save_value(rows);
    std::string charset, mode;
    if (rows.type == T_BLOCK && series_of(rows)->tail > 0 && block_at(series_of(rows), 0)->type == T_BLOCK) {
        const Series* row = series_of(*block_at(series_of(rows), 0));
        if (row->tail > 0 && is_string_type(block_at(row, 0)->type)) charset = db_text(*block_at(row, 0));
        if (row->tail > 1 && is_string_type(block_at(row, 1)->type)) mode = db_text(*block_at(row, 1));
    }
    restore_protect_depth(depth);
    for (char& c : charset) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    MysqlConnState state = mysql_state(channel);
    state.session = MYSQL_SESSION_KNOWN;
    if (charset == "big5" || charset == "sjis" || charset == "gbk" || charset == "cp932" || charset == "gb18030")
        state.session |= MYSQL_SESSION_UNSAFE;
    if (contains_word(mode, "NO_BACKSLASH_ESCAPES")) state.session |= MYSQL_SESSION_NO_BACKSLASH;
    mysql_set_state(channel, state);
}

bool mysql_escapable(const MysqlConnState& state) {
    if (state.session & MYSQL_SESSION_KNOWN) return !(state.session & MYSQL_SESSION_UNSAFE);
    return !mysql_charset_unsafe(state.charset);
}

Value mysql_fetch_rows(const Value& channel, int64_t wanted) {
    Value rows;
    set_none(rows);
    if (mysql_state(channel).end_of_rows) return rows;
    const std::vector<MysqlColumn> columns = result_columns(channel);
    GcHold hold;
    set_series(rows, T_BLOCK, series_id(make_block(nullptr, wanted > 0 && wanted < 16 ? static_cast<uint32_t>(wanted) : 16)));
    MysqlPacket packet;
    for (int64_t got = 0; wanted < 0 || got < wanted; got++) {
        mysql_read_packet(channel, packet);
        if (mysql_is_end_marker(packet)) {
            set_end_of_rows(channel);
            break;
        }
        if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
        Value row;
        if (!mysql_row_to_values(packet.payload.data(), packet.payload.size(), columns, row))
            mysql_raise(channel, "Packet length error");
        append_value(series_of(rows), row);
    }
    return rows;
}
