// Packets of the old MySQL protocol as bytes: framing, length-coded fields,
// column descriptors and the values of a row. Nothing here reads the
// network; every length is checked against the bytes it claims.
#include <cstring>
#include <ctime>

#include "database/mysql.h"
#include "runtime/scan_values.h"
#include "runtime/series.h"

namespace {

// A payload of exactly 16777215 bytes is followed by an empty piece, since a full piece announces
// a successor. That is why a zero length is accepted after a first piece but not at the start.
constexpr uint32_t PIECE = 0xFFFFFF;        // a piece of this length goes on in the next packet
constexpr size_t LARGEST_PACKET = 1u << 30;  // a joined packet past this is refused

// The length is the first three bytes of the four-byte header, low byte first: 05 01 00 gives 5 +
// 256 = 261. The fourth byte is the sequence number.
uint32_t piece_length(const uint8_t* h) { return h[0] | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16; }

// The values are the type codes that arrive in column descriptors, so the order matters: counting
// from 0, TYPE_TIMESTAMP is 7 and TYPE_YEAR is 13. A code not listed here ends up as text in
// mysql_field_value.
enum ColumnType : uint32_t {
    TYPE_DECIMAL = 0, TYPE_TINY, TYPE_SHORT, TYPE_LONG, TYPE_FLOAT, TYPE_DOUBLE, TYPE_NULL, TYPE_TIMESTAMP,
    TYPE_LONGLONG, TYPE_INT24, TYPE_DATE, TYPE_TIME, TYPE_DATETIME, TYPE_YEAR, TYPE_NEWDECIMAL = 246,
};

Value scan_whole_text(const uint8_t* (*scan)(const uint8_t*, uint32_t, Value&), const std::string& text) {
    return scan_whole(scan, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

int current_century() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The integer division drops the last two digits, so 2024 / 100 * 100 gives 2000. tm_year
    // counts from 1900.
    return (local.tm_year + 1900) / 100 * 100;
}

// An empty range counts as all digits, so callers check the length themselves. They rely on this
// test before std::stoi, which throws on text that starts with no number.
bool all_digits(const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (data[i] < '0' || data[i] > '9') return false;
    return true;
}

std::string digits(const uint8_t* data, uint32_t n) { return std::string(reinterpret_cast<const char*>(data), n); }

// The eleventh character, between the date and the time, becomes '/'.
Value datetime_value(const uint8_t* data, uint32_t length) {
    std::string text(reinterpret_cast<const char*>(data), length);
    // A text of ten characters or fewer is a date without a time and is scanned as it stands.
    if (text.size() > 10) text[10] = '/';
    return scan_whole_text(scan_date, text);
}

// The digits of a TIMESTAMP of the old servers, by its display length: 14
// and 8 have a 4-digit year, the others 2 digits of this century; 14 and 12
// have the time. Text with dashes is a DATETIME, as current servers send.
Value timestamp_value(const MysqlColumn& column, const uint8_t* data, uint32_t length) {
    Value none;
    set_none(none);
    // The length test comes first because data[4] may lie past the end of a short field.
    if (length > 4 && data[4] == '-') return datetime_value(data, length);
    const uint32_t display = column.display_length;
    // Two or four digits leave no room for a day beside the year and month, so there is no whole
    // date to return.
    if (display == 2 || display == 4) return none;
    const uint32_t year_digits = display == 14 || display == 8 ? 4 : 2;
    const bool with_time = display == 14 || display == 12;
    // Width 14 needs 4 + 4 + 6 = 14 digits and width 8 needs 8. Width 10 needs just 2 + 4 = 6: its
    // time digits are left unread, and the value is a plain date.
    const uint32_t needed = year_digits + 4 + (with_time ? 6 : 0);
    if (length < needed || !all_digits(data, needed)) return none;
    std::string year = digits(data, year_digits);
    if (year_digits == 2) year = std::to_string(current_century() + std::stoi(year));
    // The scanner gets the day first: 20240131 becomes 31-01-2024, and with a time of 123456 the
    // text ends in /12:34:56.
    std::string text = digits(data + year_digits + 2, 2) + "-" + digits(data + year_digits, 2) + "-" + year;
    if (with_time) {
        const uint8_t* t = data + year_digits + 4;
        text += "/" + digits(t, 2) + ":" + digits(t + 2, 2) + ":" + digits(t + 4, 2);
    }
    return scan_whole_text(scan_date, text);
}

Value year_value(const MysqlColumn& column, const uint8_t* data, uint32_t length) {
    if (column.display_length == 4) return scan_whole(scan_integer, data, length);
    Value v;
    set_none(v);
    // The limit of two digits keeps std::stoi within range, and the digit test keeps it from
    // throwing. Anything else gives none.
    if (length == 0 || length > 2 || !all_digits(data, length)) return v;
    set_integer(v, current_century() + std::stoi(digits(data, length)));
    return v;
}

}  // namespace

// Takes one whole packet from the front of the buffer, joining its pieces. For SCAN_PARTIAL, need
// is the total number of bytes wanted from the start of data, not how many more. packet and
// consumed are written just for SCAN_WHOLE, so a caller can read more and call again with the same
// start.
MysqlScan mysql_take_packet(const uint8_t* data, size_t n, MysqlPacket& packet, size_t& consumed, size_t& need) {
    // The pieces are counted first, so nothing is copied until all are here.
    size_t at = 0, total = 0;
    uint8_t sequence = 0;
    for (bool continuing = false;; continuing = true) {
        // at never passes n, because a piece is stepped over after its bytes are known to be
        // present; the unsigned subtraction therefore cannot wrap.
        if (n - at < 4) {
            need = at + 4;
            return SCAN_PARTIAL;
        }
        const uint32_t length = piece_length(data + at);
        if (length == 0 && !continuing) return SCAN_BAD_LENGTH;
        total += length;
        // Checked before asking for the piece's bytes, so an oversized packet is refused without
        // waiting for the rest of it. Checking at each piece also keeps total from overflowing.
        if (total > LARGEST_PACKET) return SCAN_BAD_LENGTH;
        if (n - at - 4 < length) {
            need = at + 4 + length;
            return SCAN_PARTIAL;
        }
        // Each piece overwrites this, so the packet ends up with the sequence number of its last
        // piece.
        sequence = data[at + 3];
        at += 4 + length;
        if (length < PIECE) break;
    }
    packet.payload.resize(total);
    size_t from = 0, into = 0;
    // The second pass walks the same headers and leaves them out of the payload. Pieces of
    // 16777215 and 5 bytes give a payload of 16777220, while consumed is 16777228 with the two
    // headers.
    while (from < at) {
        const uint32_t length = piece_length(data + from);
        if (length) std::memcpy(packet.payload.data() + into, data + from + 4, length);
        into += length;
        from += 4 + length;
    }
    packet.sequence = sequence;
    consumed = at;
    return SCAN_WHOLE;
}

bool mysql_is_end_marker(const MysqlPacket& packet) { return packet.payload.size() == 1 && packet.payload[0] == 254; }

bool mysql_is_error_packet(const MysqlPacket& packet) { return !packet.payload.empty() && packet.payload[0] == 255; }

// A row can also begin with 254, as the prefix of an eight-byte length, but then it has at least
// nine bytes. The size limit tells the two apart.
bool mysql_is_end_marker_41(const MysqlPacket& packet) {
    return !packet.payload.empty() && packet.payload.size() < 9 && packet.payload[0] == 254;
}

// Bytes 1 and 2 are the warning count, and the status follows, low byte first. The one-byte marker
// of the older form carries no status and gives 0.
uint16_t mysql_end_status(const MysqlPacket& packet) {
    const std::vector<uint8_t>& p = packet.payload;
    return p.size() >= 5 ? static_cast<uint16_t>(p[3] | p[4] << 8) : 0;
}

// A first byte below 251 is the number itself, 251 means null, and 252, 253 and 254 announce two,
// three and eight bytes; 255 is refused. For example, 252 44 1 reads as 44 + 256 = 300. After a
// failure the reader may already stand past the first byte.
bool mysql_read_length(MysqlReader& r, uint32_t& n, bool& null) {
    null = false;
    if (r.at >= r.end) return false;
    const uint8_t first = *r.at++;
    if (first < 251) {
        n = first;
        return true;
    }
    if (first == 251) {
        null = true;
        n = 0;
        return true;
    }
    const size_t width = first == 252 ? 2 : first == 253 ? 3 : first == 254 ? 8 : 0;
    if (width == 0 || static_cast<size_t>(r.end - r.at) < width) return false;
    n = 0;
    // Stopping at four bytes keeps the shift below the 32 bits of n. The reader still moves by the
    // full width, so the next field lines up.
    for (size_t i = 0; i < width && i < 4; i++) n |= uint32_t{r.at[i]} << (8 * i);
    r.at += width;
    return true;
}

// data points into the packet's payload without a copy, so it is valid only while that payload
// stays unchanged. A null has length 0 just like an empty text; the null flag alone tells them
// apart.
bool mysql_read_text(MysqlReader& r, const uint8_t*& data, uint32_t& length, bool& null) {
    if (!mysql_read_length(r, length, null)) return false;
    if (static_cast<size_t>(r.end - r.at) < length) return false;
    data = r.at;
    r.at += length;
    return true;
}

bool mysql_parse_column(const uint8_t* payload, size_t n, MysqlColumn& column) {
    MysqlReader r{payload, payload + n};
    // The two names are stepped over by their one-byte lengths; they are not kept.
    for (int name = 0; name < 2; name++) {
        if (r.at >= r.end) return false;
        const uint8_t length = *r.at++;
        if (static_cast<size_t>(r.end - r.at) < length) return false;
        r.at += length;
    }
    // The display length, then the type: a count byte (1..4) and that many
    // bytes; any other count byte is itself the value 255.
    uint32_t fields[2];
    for (uint32_t& field : fields) {
        if (r.at >= r.end) return false;
        const uint8_t count = *r.at++;
        if (count < 1 || count > 4) {
            field = 255;
            continue;
        }
        if (static_cast<size_t>(r.end - r.at) < count) return false;
        field = 0;
        // Low byte first: a count of 3 with the bytes 10 0 0 gives 10, and a count of 1 with 253
        // gives 253.
        for (uint8_t i = 0; i < count; i++) field |= uint32_t{r.at[i]} << (8 * i);
        r.at += count;
    }
    column.display_length = fields[0];
    column.type = fields[1];
    return true;
}

bool mysql_parse_column_41(const uint8_t* payload, size_t n, MysqlColumn& column) {
    MysqlReader r{payload, payload + n};
    // Catalog, schema, table, original table, name, original name.
    for (int name = 0; name < 6; name++) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        bool null = false;
        if (!mysql_read_text(r, data, length, null)) return false;
    }
    // The length of the fixed fields (12), the character set (2), then the display length (4) and the type (1).
    uint32_t fixed = 0;
    bool null = false;
    // Seven bytes are what the reads below touch: two of character set, four of display length and
    // one of type. The stated length of the fixed fields has to be readable, but its value is not
    // used.
    if (!mysql_read_length(r, fixed, null) || null || static_cast<size_t>(r.end - r.at) < 7) return false;
    const uint8_t* f = r.at + 2;
    column.display_length = f[0] | uint32_t{f[1]} << 8 | uint32_t{f[2]} << 16 | uint32_t{f[3]} << 24;
    column.type = f[4];
    return true;
}

namespace {

bool text_is(const uint8_t* data, uint32_t length, const char* name) {
    return length == std::strlen(name) && std::memcmp(data, name, length) == 0;
}

// The system variables among the tracked changes: type 0 entries, each a
// length-coded name and value; a type 2 entry says that something changed.
// Other entries are passed over.
bool read_tracked(MysqlReader r, MysqlAnswer& answer) {
    // Each entry carries its own length, so one of an unknown type is skipped whole and the next
    // still starts in the right place. If a later entry is malformed, what earlier ones set in
    // answer stays set.
    while (r.at < r.end) {
        const uint8_t type = *r.at++;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        bool null = false;
        if (!mysql_read_text(r, data, length, null)) return false;
        if (type == 2) answer.state_changed = true;
        if (type != 0) continue;
        // A reader bounded by this entry keeps a wrong inner length from running into the next
        // entry.
        MysqlReader entry{data, data + length};
        const uint8_t *name = nullptr, *value = nullptr;
        uint32_t name_length = 0, value_length = 0;
        if (!mysql_read_text(entry, name, name_length, null) || !mysql_read_text(entry, value, value_length, null))
            return false;
        if (text_is(name, name_length, "character_set_client"))
            answer.charset_client.assign(reinterpret_cast<const char*>(value), value_length);
        else if (text_is(name, name_length, "session_track_system_variables") ||
                 text_is(name, name_length, "session_track_state_change"))
            answer.tracking_changed = true;
    }
    return true;
}

}  // namespace

// Reads the server's OK answer, whose first byte must be 0. The payload 0 0 0 2 0 0 0 has no
// affected rows, no insert id, status 2 and no warnings. The status is stored before the tracked
// part is read, so answer can hold it even when the result is false.
bool mysql_parse_ok(const uint8_t* payload, size_t n, bool tracked, MysqlAnswer& answer) {
    MysqlReader r{payload, payload + n};
    uint32_t unused = 0;
    bool null = false;
    if (r.at >= r.end || *r.at++ != 0) return false;
    // The affected rows and the insert id, then the status and the warning count.
    if (!mysql_read_length(r, unused, null) || !mysql_read_length(r, unused, null)) return false;
    if (r.end - r.at < 4) return false;
    answer.has_status = true;
    answer.status = static_cast<uint16_t>(r.at[0] | r.at[1] << 8);
    r.at += 4;
    // Without tracking, whatever follows the warning count is left unread. With it, an answer that
    // ends here is still complete.
    if (!tracked || r.at == r.end) return true;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!mysql_read_text(r, data, length, null)) return false;  // the message
    // The block of changes is present only when the status has this bit, so without the bit there
    // is nothing more to read.
    if (!(answer.status & MYSQL_STATUS_SESSION_CHANGED)) return true;
    if (!mysql_read_text(r, data, length, null)) return false;
    return read_tracked(MysqlReader{data, data + length}, answer);
}

Value mysql_field_value(const MysqlColumn& column, const uint8_t* data, uint32_t length) {
    Value v;
    set_none(v);
    // Values arrive as text, and an empty one becomes none for each type, strings included. The
    // code below can count on at least one byte.
    if (length == 0) return v;
    switch (column.type) {
    case TYPE_DECIMAL: case TYPE_FLOAT: case TYPE_DOUBLE: case TYPE_NEWDECIMAL: return scan_whole(scan_decimal, data, length);
    case TYPE_TINY: case TYPE_SHORT: case TYPE_LONG: case TYPE_LONGLONG: case TYPE_INT24:
        return scan_whole(scan_integer, data, length);
    case TYPE_NULL: return v;
    case TYPE_TIMESTAMP: return timestamp_value(column, data, length);
    case TYPE_DATE: return scan_whole(scan_date, data, length);
    case TYPE_TIME: return scan_whole(scan_time, data, length);
    case TYPE_DATETIME: return datetime_value(data, length);
    case TYPE_YEAR: return year_value(column, data, length);
    default: set_series(v, T_STRING, series_id(make_bytes(data, length))); return v;
    }
}

// Fills a new block with one value per column, in column order. A row that runs out of bytes gives
// false, with row already set to a block of the columns read so far, so the result must be checked
// before row is used.
bool mysql_row_to_values(const uint8_t* payload, size_t n, const std::vector<MysqlColumn>& columns, Value& row) {
    MysqlReader r{payload, payload + n};
    Series* block = make_block(nullptr, static_cast<uint32_t>(columns.size()));
    set_series(row, T_BLOCK, series_id(block));
    for (const MysqlColumn& column : columns) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        bool null = false;
        if (!mysql_read_text(r, data, length, null)) return false;
        if (null) append_none(block);
        else append_value(block, mysql_field_value(column, data, length));
    }
    return true;
}
