// What the odbc device's files share: the statement handle of a port, the
// driver's errors, the column-kind and parameter-binding tables, and the
// fetch of result rows.
#pragma once
#include <cstdint>
#include <string>

#include "platform/odbc.h"
#include "runtime/value.h"

struct OdbcStatement {
    OdbcHandle stmt;
    OdbcHandle dbc;  // its connection's, for the driver's messages
};
// The statement in a statement port's port-id; 501 naming the port when it
// is closed or a connection.
OdbcStatement* odbc_statement(const Value& port);

// SUCCESS and NO_DATA answer 0, SUCCESS_WITH_INFO 1, and so does any failure
// when `raise` is off; otherwise error 329 with "ODBC" and the first message
// of the most specific handle given.
int odbc_raise_error(int result, OdbcHandle env, OdbcHandle dbc, OdbcHandle stmt, bool raise = true);

// What a described column becomes.
enum OdbcColumnKind : uint8_t {
    COLUMN_LOGIC, COLUMN_INTEGER, COLUMN_DECIMAL, COLUMN_DATE, COLUMN_TIME, COLUMN_BINARY, COLUMN_STRING,
};
OdbcColumnKind odbc_column_kind(int sql_type);
// Long columns are read one row at a time.
bool odbc_long_column(int sql_type);
// The value of one fetched column: length ODBC_NULL_DATA is NULL. A text
// that does not scan gives none, and so does an empty long text.
Value odbc_column_value(OdbcColumnKind kind, bool long_column, const uint8_t* data, OdbcLength length);

// One argument of a [sql ? args] statement bound as an input parameter.
// `data` points into the slot itself (its number, structure or text), which
// must not move until the statement has run.
struct OdbcParam {
    int sql_type;
    int c_type;
    uint64_t column_size;
    OdbcLength buffer_length;
    OdbcLength length;  // the length slot: the byte count, or ODBC_NULL_DATA
    union {
        int32_t integer;
        uint8_t bit;
        OdbcDate date;
        OdbcTime time;
        OdbcTimestamp timestamp;
    } number;
    std::string text;
    void* data();
};
void odbc_param_for(const Value& argument, OdbcParam& param);

// Rows of the statement's current result from row fpos + 1: `wanted` rows
// (-1 for all) fetched `batch` at a time, as a block of row blocks; `single`
// answers the one row block itself. A bounded request that finds no row
// answers none. fpos grows by the rows delivered.
Value* odbc_fetch_rows(const Value& port, int64_t wanted, uint32_t batch, bool single);
