// The odbc device's two tables: what a described column becomes, and how an
// argument is bound as a parameter.
#include <cstring>

#include "database/odbc.h"
#include "runtime/mold.h"
#include "runtime/scan_values.h"
#include "runtime/series.h"

namespace {

// The limit is inclusive: 255 bytes still bind as VARCHAR or VARBINARY, and 256 bytes are the
// first to take the long type.
constexpr uint32_t SHORT_TEXT = 255;  // longer texts and bytes bind as long data

// Copies the bytes into param.text, so the source series is not needed once this returns. It sets
// every field of the parameter except number, and picks the SQL type from the byte count.
void bind_text(OdbcParam& param, const uint8_t* bytes, uint32_t length, bool binary) {
    param.text.assign(reinterpret_cast<const char*>(bytes), length);
    param.c_type = binary ? SQLC_BINARY : SQLC_CHAR;
    if (binary) param.sql_type = length > SHORT_TEXT ? SQLT_LONGVARBINARY : SQLT_VARBINARY;
    else param.sql_type = length > SHORT_TEXT ? SQLT_LONGVARCHAR : SQLT_VARCHAR;
    // An empty text still declares a column size of 1, while buffer_length and length stay 0.
    param.column_size = length ? length : 1;
    param.buffer_length = length;
    param.length = length;
}

// Lets bind_text fill the parameter and then replaces the SQL type it chose by length. The C type
// stays SQLC_CHAR, so the driver gets characters and converts them to sql_type itself.
void bind_series_text(OdbcParam& param, Series* text, int sql_type) {
    bind_text(param, bytes_at(text, 0), text->tail, false);
    param.sql_type = sql_type;
}

}  // namespace

OdbcColumnKind odbc_column_kind(int sql_type) {
    switch (sql_type) {
    case SQLT_BIT: return COLUMN_LOGIC;
    case SQLT_TINYINT: case SQLT_SMALLINT: case SQLT_INTEGER: case SQLT_BIGINT: return COLUMN_INTEGER;
    case SQLT_NUMERIC: case SQLT_DECIMAL: case SQLT_FLOAT: case SQLT_REAL: case SQLT_DOUBLE: return COLUMN_DECIMAL;
    case SQLT_DATE: case SQLT_TYPE_DATE: case SQLT_TIMESTAMP: case SQLT_TYPE_TIMESTAMP: return COLUMN_DATE;
    case SQLT_TIME: case SQLT_TYPE_TIME: return COLUMN_TIME;
    case SQLT_BINARY: case SQLT_VARBINARY: case SQLT_LONGVARBINARY: return COLUMN_BINARY;
    // Character types land here together with types not named above, so an unknown column is still
    // readable as text.
    default: return COLUMN_STRING;
    }
}

bool odbc_long_column(int sql_type) {
    return sql_type == SQLT_LONGVARCHAR || sql_type == SQLT_LONGVARBINARY || sql_type == SQLT_WLONGVARCHAR;
}

Value odbc_column_value(OdbcColumnKind kind, bool long_column, const uint8_t* data, OdbcLength length) {
    Value v;
    set_none(v);
    // Must come before the cast below: a negative length would turn into a huge unsigned count.
    if (length == ODBC_NULL_DATA || length < 0) return v;
    const auto n = static_cast<uint32_t>(length);
    switch (kind) {
    // Drivers deliver a bit as the character 1 or, some of them, as the byte 1.
    case COLUMN_LOGIC: set_logic(v, n == 1 && (data[0] == '1' || data[0] == 1)); return v;
    case COLUMN_INTEGER: return scan_whole(scan_integer, data, n);
    case COLUMN_DECIMAL: return scan_whole(scan_decimal, data, n);
    case COLUMN_DATE: return scan_whole(scan_date, data, n);
    case COLUMN_TIME: return scan_whole(scan_time, data, n);
    case COLUMN_BINARY: set_series(v, T_BINARY, series_id(make_bytes(data, n))); return v;
    case COLUMN_STRING:
        // An empty long text column gives none, while an empty column of an ordinary text type
        // gives an empty string.
        if (n == 0 && long_column) return v;
        set_series(v, T_STRING, series_id(make_bytes(data, n)));
        return v;
    }
    return v;
}

void* OdbcParam::data() {
    // With empty text, as for a none argument, the address of number stands in for the buffer.
    // Either way the pointer leads to storage the parameter holds, so it must be taken after
    // odbc_param_for and not used once the parameter is filled again or destroyed.
    if (c_type == SQLC_CHAR || c_type == SQLC_BINARY) return text.empty() ? static_cast<void*>(&number) : static_cast<void*>(text.data());
    return &number;
}

void odbc_param_for(const Value& argument, OdbcParam& param) {
    // Clears what an earlier argument may have left, since a parameter can be filled again. The
    // types and the length are not reset here, because each case below sets them.
    std::memset(&param.number, 0, sizeof param.number);
    param.text.clear();
    param.column_size = 0;
    param.buffer_length = 0;
    switch (argument.type) {
    case T_NONE:
        param.sql_type = SQLT_CHAR;
        param.c_type = SQLC_CHAR;
        param.column_size = 1;
        param.length = ODBC_NULL_DATA;
        return;
    case T_LOGIC:
        param.sql_type = SQLT_BIT;
        param.c_type = SQLC_BIT;
        param.number.bit = as_logic(argument) ? 1 : 0;
        param.column_size = 1;
        param.length = 1;
        return;
    case T_INTEGER:
        param.sql_type = SQLT_INTEGER;
        param.c_type = SQLC_LONG;
        param.number.integer = as_integer(argument);
        param.column_size = 10;
        param.length = sizeof(int32_t);
        return;
    case T_DECIMAL:
    case T_MONEY: {
        // A driver refuses money's molded form ("$1.50"): the amount goes as a number.
        Value amount;
        set_decimal(amount, payload_double(argument));
        // The number travels as characters but is declared SQLT_DOUBLE, so the column side sees a
        // number and not a text.
        bind_series_text(param, mold_value(amount), SQLT_DOUBLE);
        return;
    }
    case T_DATE: {
        const uint32_t packed = date_packed(argument);
        // A date without a time fills only the first three fields here and is sent with the length
        // of OdbcDate. This relies on year, month and day lying at the same place in both structs.
        OdbcTimestamp& t = param.number.timestamp;
        t.year = static_cast<int16_t>(packed_year(packed));
        t.month = static_cast<uint16_t>(packed_month(packed));
        t.day = static_cast<uint16_t>(packed_day(packed));
        if (date_has_time(argument)) {
            const uint32_t seconds = date_seconds(argument);
            // For example, 45296 seconds give 45296 / 3600 = 12 hours, 754 % 60 = 34 minutes and
            // 45296 % 60 = 56 seconds.
            t.hour = static_cast<uint16_t>(seconds / 3600 % 24);
            t.minute = static_cast<uint16_t>(seconds / 60 % 60);
            t.second = static_cast<uint16_t>(seconds % 60);
            param.sql_type = SQLT_TYPE_TIMESTAMP;
            param.c_type = SQLC_TYPE_TIMESTAMP;
            // 19 is the width of "yyyy-mm-dd hh:mm:ss"; the date alone takes 10 and a time 8.
            param.column_size = 19;
            param.length = sizeof(OdbcTimestamp);
        } else {
            param.sql_type = SQLT_TYPE_DATE;
            param.c_type = SQLC_TYPE_DATE;
            param.column_size = 10;
            param.length = sizeof(OdbcDate);
        }
        return;
    }
    case T_TIME: {
        int64_t seconds = time_seconds(argument);
        if (seconds < 0) seconds = 0;
        // The hour field has 16 bits, so larger counts are held at 65535; without the cap 65536
        // hours would narrow to 0.
        param.number.time.hour = static_cast<uint16_t>(seconds / 3600 > 65535 ? 65535 : seconds / 3600);
        param.number.time.minute = static_cast<uint16_t>(seconds / 60 % 60);
        param.number.time.second = static_cast<uint16_t>(seconds % 60);
        param.sql_type = SQLT_TYPE_TIME;
        param.c_type = SQLC_TYPE_TIME;
        param.column_size = 8;
        param.length = sizeof(OdbcTime);
        return;
    }
    case T_STRING: case T_ISSUE: case T_FILE: case T_EMAIL: case T_URL: case T_TAG: case T_IMAGE: case T_BINARY: {
        const Series* s = series_of(argument);
        // An index past the tail is pulled back to it, which binds an empty text and keeps the
        // subtraction below from wrapping.
        const uint32_t at = index_of(argument) < s->tail ? index_of(argument) : s->tail;
        bind_text(param, unit_at(s, at), (s->tail - at) * s->width, argument.type == T_BINARY);
        return;
    }
    case T_BLOCK: bind_series_text(param, mold_value(argument), SQLT_LONGVARCHAR); return;
    default: bind_series_text(param, form_value(argument), SQLT_LONGVARCHAR); return;
    }
}
