/*
 * Turns SQL text and values into the form the client takes, and fetched bytes back into values,
 * without calling the client itself. Going out, argument bytes are packed into a buffer the caller
 * owns, to be paired with the placeholders found in the text. Coming back, oracle_fetch_type picks
 * the form a column arrives in and oracle_column_value reads it, so these two must agree on each
 * type.
 */
#include "database/oracle_sql.h"

#include <cstring>

#include "database/oci7.h"
#include "runtime/mold.h"
#include "runtime/scan_values.h"
#include "runtime/series.h"

namespace {

bool name_char(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

uint32_t append_aligned(std::vector<uint8_t>& buffer, const void* bytes, uint32_t n) {
    // A buffer of 12 bytes continues at (12 + 7) / 8 * 8 = 16. The resize may move the bytes, so
    // callers get an offset.
    const uint32_t offset = static_cast<uint32_t>((buffer.size() + 7) / 8 * 8);
    buffer.resize(offset + n);
    if (n) std::memcpy(buffer.data() + offset, bytes, n);
    return offset;
}

}  // namespace

std::vector<OraclePlaceholder> oracle_placeholders(const uint8_t* text, uint32_t length) {
    std::vector<OraclePlaceholder> found;
    bool literal = false;
    for (uint32_t i = 0; i < length; i++) {
        const uint8_t c = text[i];
        if (c == '\'') {
            // A doubled quote inside a literal toggles twice, so the literal simply goes on after
            // it.
            literal = !literal;
            continue;
        }
        if (literal || (c != ':' && c != '&')) continue;
        uint32_t end = i + 1;
        while (end < length && name_char(text[end])) end++;
        if (end == i + 1) continue;
        found.push_back({i, end - i});
        // The loop's own increment then lands on the first character after the name. In "a=:id"
        // the placeholder is {2, 3} and i becomes 4.
        i = end - 1;
    }
    return found;
}

OracleBind oracle_bind_value(const Value& argument, std::vector<uint8_t>& buffer) {
    switch (argument.type) {
    case T_DECIMAL:
    case T_MONEY: {
        const double d = payload_double(argument);
        return {OCI_FLOAT, append_aligned(buffer, &d, sizeof d), sizeof d};
    }
    case T_NONE: return {OCI_NULL, append_aligned(buffer, nullptr, 0), 0};
    case T_LOGIC:
    case T_INTEGER: {
        const int32_t n = argument.type == T_LOGIC ? (as_logic(argument) ? 1 : 0) : as_integer(argument);
        return {OCI_INTEGER, append_aligned(buffer, &n, sizeof n), sizeof n};
    }
    case T_BINARY: case T_STRING: case T_ISSUE: case T_FILE: case T_EMAIL: case T_URL: case T_TAG: case T_IMAGE: {
        const Series* s = series_of(argument);
        // An index past the tail counts as the tail, so the value binds with length 0.
        const uint32_t at = index_of(argument) < s->tail ? index_of(argument) : s->tail;
        const uint32_t n = (s->tail - at) * s->width;
        return {argument.type == T_BINARY ? OCI_RAW : OCI_VARCHAR2, append_aligned(buffer, unit_at(s, at), n), n};
    }
    default: {
        const Series* text = argument.type == T_BLOCK ? mold_value(argument) : form_value(argument);
        return {OCI_VARCHAR2, append_aligned(buffer, bytes_at(text, 0), text->tail), text->tail};
    }
    }
}

std::string oracle_catalogue_sql(bool tables, const bool given[3]) {
    static const char* const table_fields[3] = {"TABLE_NAME", "OWNER", "TABLE_TYPE"};
    static const char* const column_fields[3] = {"TABLE_NAME", "COLUMN_NAME", "OWNER"};
    std::string sql = tables ? "SELECT * FROM all_catalog " : "SELECT * FROM all_tab_columns ";
    bool first = true;
    for (int i = 0; i < 3; i++) {
        if (!given[i]) continue;
        sql += first ? "WHERE (" : " AND (";
        sql += (tables ? table_fields : column_fields)[i];
        // The number follows the field's position, not how many patterns came before: with only
        // the third given, the query has just :p3.
        sql += " LIKE :p" + std::to_string(i + 1) + ")";
        first = false;
    }
    return sql;
}

int oracle_fetch_type(int column_type) {
    switch (column_type) {
    case OCI_VARCHAR: case OCI_RAW: case OCI_LONG_RAW: case OCI_LONG_VARCHAR: case OCI_VARRAW: case OCI_CLOB:
    case OCI_BLOB: return column_type;
    // Numbers, dates and times arrive as text, which oracle_column_value then scans.
    default: return OCI_STRING;
    }
}

Value oracle_column_value(int column_type, const uint8_t* data, uint32_t length) {
    Value v;
    switch (column_type) {
    case OCI_NUMBER: case OCI_FLOAT: return scan_whole(scan_decimal, data, length);
    case OCI_INTEGER: case OCI_UNSIGNED: return scan_whole(scan_integer, data, length);
    case OCI_PACKED: {
        // A client gives the amount without the money sign: it is the amount then.
        v = scan_whole(scan_money, data, length);
        if (v.type != T_NONE) return v;
        // Reached only when v is none, so a text that is no number either leaves the result none.
        const Value amount = scan_whole(scan_decimal, data, length);
        if (amount.type == T_DECIMAL) set_money(v, as_decimal(amount));
        else if (amount.type == T_INTEGER) set_money(v, as_integer(amount));
        return v;
    }
    case OCI_DATE: case 184: case 186: case 187: case 188: return scan_whole(scan_date, data, length);
    case OCI_TIME: return scan_whole(scan_time, data, length);
    case OCI_RAW: case OCI_LONG_RAW: case OCI_VARRAW: case OCI_BLOB:
        set_series(v, T_BINARY, series_id(make_bytes(data, length)));
        return v;
    default: set_series(v, T_STRING, series_id(make_bytes(data, length))); return v;
    }
}
