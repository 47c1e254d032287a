// The ODBC driver manager (unixODBC) behind plain functions, so that no code
// above the platform layer includes its headers. Handles are opaque; every
// call answers the driver manager's result code. The type codes are the
// numbers of the ODBC interface itself.
#pragma once
#include <cstdint>

using OdbcHandle = void*;
using OdbcLength = int64_t;  // SQLLEN: every length and indicator slot

enum OdbcResult : int {
    ODBC_SUCCESS = 0, ODBC_SUCCESS_WITH_INFO = 1, ODBC_NO_DATA = 100, ODBC_ERROR = -1, ODBC_INVALID_HANDLE = -2,
};
inline bool odbc_ok(int r) { return r == ODBC_SUCCESS || r == ODBC_SUCCESS_WITH_INFO; }

enum OdbcHandleKind : int { ODBC_ENV = 1, ODBC_DBC = 2, ODBC_STMT = 3 };

// SQL data types as drivers describe them (ODBC 2 and 3 codes both).
enum OdbcSqlType : int {
    SQLT_CHAR = 1, SQLT_NUMERIC = 2, SQLT_DECIMAL = 3, SQLT_INTEGER = 4, SQLT_SMALLINT = 5, SQLT_FLOAT = 6,
    SQLT_REAL = 7, SQLT_DOUBLE = 8, SQLT_DATE = 9, SQLT_TIME = 10, SQLT_TIMESTAMP = 11, SQLT_VARCHAR = 12,
    SQLT_TYPE_DATE = 91, SQLT_TYPE_TIME = 92, SQLT_TYPE_TIMESTAMP = 93,
    SQLT_LONGVARCHAR = -1, SQLT_BINARY = -2, SQLT_VARBINARY = -3, SQLT_LONGVARBINARY = -4, SQLT_BIGINT = -5,
    SQLT_TINYINT = -6, SQLT_BIT = -7, SQLT_WCHAR = -8, SQLT_WVARCHAR = -9, SQLT_WLONGVARCHAR = -10,
};
// C buffer types.
enum OdbcCType : int {
    SQLC_CHAR = 1, SQLC_LONG = 4, SQLC_DOUBLE = 8, SQLC_BINARY = -2, SQLC_BIT = -7,
    SQLC_TYPE_DATE = 91, SQLC_TYPE_TIME = 92, SQLC_TYPE_TIMESTAMP = 93,
};
constexpr OdbcLength ODBC_NULL_DATA = -1;
constexpr OdbcLength ODBC_NO_TOTAL = -4;

// The driver's date, time and timestamp structures (their layouts are the interface's).
struct OdbcDate {
    int16_t year;
    uint16_t month, day;
};
struct OdbcTime {
    uint16_t hour, minute, second;
};
struct OdbcTimestamp {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
};

// An environment that speaks ODBC 3.
int odbc_alloc_env(OdbcHandle* env);
int odbc_alloc_connection(OdbcHandle env, OdbcHandle* dbc);
// No driver dialogs: quiet mode with no window.
int odbc_set_quiet(OdbcHandle dbc);
// Driver connect with a connection string, never prompting.
int odbc_driver_connect(OdbcHandle dbc, const char* text, uint32_t length);
// A data source by name; a null user or password passes no text.
int odbc_connect(OdbcHandle dbc, const char* dsn, const char* user, const char* password);
int odbc_disconnect(OdbcHandle dbc);
int odbc_free(OdbcHandleKind kind, OdbcHandle handle);

int odbc_get_autocommit(OdbcHandle dbc, bool* on);
int odbc_set_autocommit(OdbcHandle dbc, bool on);
int odbc_set_read_only(OdbcHandle dbc, bool read_only);
int odbc_end_transaction(OdbcHandle dbc, bool commit);

int odbc_alloc_statement(OdbcHandle dbc, OdbcHandle* stmt);
// Asks for a dynamic cursor; the driver may give another kind.
int odbc_ask_dynamic_cursor(OdbcHandle stmt);
// Whether the statement's cursor can fetch by absolute row number.
bool odbc_scrollable(OdbcHandle stmt);
int odbc_close_cursor(OdbcHandle stmt);
int odbc_reset_params(OdbcHandle stmt);
int odbc_unbind_columns(OdbcHandle stmt);
int odbc_prepare(OdbcHandle stmt, const uint8_t* text, uint32_t length);
int odbc_execute(OdbcHandle stmt);
int odbc_exec_direct(OdbcHandle stmt, const uint8_t* text, uint32_t length);
int odbc_num_params(OdbcHandle stmt, int* count);
int odbc_bind_param(OdbcHandle stmt, int number, int c_type, int sql_type, uint64_t column_size, void* data,
                    OdbcLength buffer_length, OdbcLength* length);
// Catalogue queries; a null pattern stays null, the catalogue name always is.
int odbc_tables(OdbcHandle stmt, const uint8_t* name, int name_length, const uint8_t* schema, int schema_length,
                const uint8_t* type, int type_length);
int odbc_columns(OdbcHandle stmt, const uint8_t* table, int table_length, const uint8_t* column, int column_length,
                 const uint8_t* schema, int schema_length);

int odbc_num_result_cols(OdbcHandle stmt, int* count);
// Name (NUL-terminated, up to name_room - 1 bytes), SQL type and column size.
int odbc_describe_col(OdbcHandle stmt, int column, char* name, int name_room, int* sql_type, uint64_t* size);
// The rowset size, with the fetched-rows count and the row status array.
int odbc_set_rowset(OdbcHandle stmt, uint64_t rows, uint64_t* fetched, uint16_t* status);
uint64_t odbc_rowset_size(OdbcHandle stmt);
int odbc_bind_col(OdbcHandle stmt, int column, int c_type, void* data, OdbcLength width, OdbcLength* lengths);
int odbc_fetch_next(OdbcHandle stmt);
int odbc_fetch_absolute(OdbcHandle stmt, int64_t row);
int odbc_get_data(OdbcHandle stmt, int column, int c_type, void* data, OdbcLength room, OdbcLength* length);

// The first diagnostic record's message (NUL-terminated) and its state.
bool odbc_diagnostic(OdbcHandleKind kind, OdbcHandle handle, char* message, int room, char state[6]);
