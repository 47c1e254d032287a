/*
 * Translates plain C++ types into ODBC calls and hands the result codes back, so that no SQL
 * header type reaches the callers. The path runs from an environment to a connection and on to
 * statements, which are prepared or executed directly, bound, fetched and closed. No state is kept
 * here: attributes, bound pointers and diagnostics live behind the handles, so memory a caller
 * binds must stay valid until it is unbound or rebound. odbc_alloc_env comes first, because it
 * opens the library before any SQL function is called.
 */
#include "platform/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "platform/lazy_library.h"

namespace {

// ODBC declares its input text as non-const SQLCHAR*, so the const is cast away here once for all
// the text arguments below.
SQLCHAR* text_arg(const void* p) { return const_cast<SQLCHAR*>(static_cast<const SQLCHAR*>(p)); }

SQLSMALLINT handle_type(OdbcHandleKind kind) {
    switch (kind) {
    case ODBC_ENV: return SQL_HANDLE_ENV;
    case ODBC_DBC: return SQL_HANDLE_DBC;
    case ODBC_STMT: return SQL_HANDLE_STMT;
    }
    return SQL_HANDLE_STMT;
}

// Callers pass pointers to their own types, and the driver fills them through void* with its own
// layouts. A size that differs would corrupt memory at run time, so it stops the build instead.
static_assert(sizeof(OdbcLength) == sizeof(SQLLEN));
static_assert(sizeof(OdbcTimestamp) == sizeof(SQL_TIMESTAMP_STRUCT));
static_assert(sizeof(OdbcDate) == sizeof(SQL_DATE_STRUCT));
static_assert(sizeof(OdbcTime) == sizeof(SQL_TIME_STRUCT));
// The integer codes are cast straight to SQLSMALLINT when binding, with no mapping table, so the
// header's numbers have to equal those of the ODBC headers.
static_assert(SQL_C_LONG == SQLC_LONG && SQL_C_BIT == SQLC_BIT && SQL_C_BINARY == SQLC_BINARY);
static_assert(SQL_WLONGVARCHAR == SQLT_WLONGVARCHAR && SQL_TYPE_TIMESTAMP == SQLT_TYPE_TIMESTAMP);

}  // namespace

int odbc_alloc_env(OdbcHandle* env) {
    if (!lazy_library_open(odbc_library)) return ODBC_ERROR;
    // The result goes through a local, so *env is written only when both steps succeed.
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN r = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h);
    if (!SQL_SUCCEEDED(r)) return r;
    // The version must be declared before a connection is allocated; the driver manager answers a
    // function sequence error otherwise. The value travels inside the pointer argument itself.
    r = SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(r)) {
        // The caller has not seen this handle yet, so nobody else could free it.
        SQLFreeHandle(SQL_HANDLE_ENV, h);
        return r;
    }
    *env = h;
    return SQL_SUCCESS;
}

int odbc_alloc_connection(OdbcHandle env, OdbcHandle* dbc) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
    if (SQL_SUCCEEDED(r)) *dbc = h;
    return r;
}

int odbc_set_quiet(OdbcHandle dbc) { return SQLSetConnectAttr(dbc, SQL_ATTR_QUIET_MODE, nullptr, SQL_IS_POINTER); }

int odbc_driver_connect(OdbcHandle dbc, const char* text, uint32_t length) {
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    // The length parameter is a signed 16-bit number, hence the cap: 40000 would otherwise arrive
    // as -25536. The completed connection string lands in out and is dropped.
    return SQLDriverConnect(dbc, nullptr, text_arg(text), static_cast<SQLSMALLINT>(length > 32767 ? 32767 : length),
                            out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
}

int odbc_connect(OdbcHandle dbc, const char* dsn, const char* user, const char* password) {
    return SQLConnect(dbc, text_arg(dsn), SQL_NTS, text_arg(user), user ? SQL_NTS : 0, text_arg(password),
                      password ? SQL_NTS : 0);
}

int odbc_disconnect(OdbcHandle dbc) { return SQLDisconnect(dbc); }
int odbc_free(OdbcHandleKind kind, OdbcHandle handle) { return SQLFreeHandle(handle_type(kind), handle); }

int odbc_get_autocommit(OdbcHandle dbc, bool* on) {
    // Starting from ON, the ODBC default, makes *on true when the driver fails without writing a
    // value.
    SQLULEN value = SQL_AUTOCOMMIT_ON;
    const SQLRETURN r = SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, sizeof value, nullptr);
    *on = value != SQL_AUTOCOMMIT_OFF;
    return r;
}

int odbc_set_autocommit(OdbcHandle dbc, bool on) {
    // Integer attributes travel in the pointer argument by value, not by address. Switching
    // autocommit back on commits a transaction that is still open.
    return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                             SQL_IS_UINTEGER);
}

int odbc_set_read_only(OdbcHandle dbc, bool read_only) {
    // ODBC treats the access mode as a hint: a driver may use it to optimise, but need not refuse
    // writes.
    return SQLSetConnectAttr(
        dbc, SQL_ATTR_ACCESS_MODE,
        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(read_only ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE)),
        SQL_IS_UINTEGER);
}

int odbc_end_transaction(OdbcHandle dbc, bool commit) {
    // Ends the work of all statements on this connection. It has an effect only while autocommit
    // is off.
    return SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
}

int odbc_alloc_statement(OdbcHandle dbc, OdbcHandle* stmt) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    if (SQL_SUCCEEDED(r)) *stmt = h;
    return r;
}

int odbc_ask_dynamic_cursor(OdbcHandle stmt) {
    return SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC),
                          SQL_IS_UINTEGER);
}

bool odbc_scrollable(OdbcHandle stmt) {
    SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
    // A driver that cannot name its cursor type counts as forward-only, so the caller falls back
    // to reading row by row. Static, keyset and dynamic cursors all answer true.
    if (!SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, SQL_IS_UINTEGER, nullptr))) return false;
    return type != SQL_CURSOR_FORWARD_ONLY;
}

// SQL_CLOSE succeeds even when no cursor is open, which SQLCloseCursor would report as an error.
// The statement stays prepared and can be executed again.
int odbc_close_cursor(OdbcHandle stmt) { return SQLFreeStmt(stmt, SQL_CLOSE); }
// Makes the statement drop its pointers to parameter buffers; call it before those buffers go
// away.
int odbc_reset_params(OdbcHandle stmt) { return SQLFreeStmt(stmt, SQL_RESET_PARAMS); }
// The same for column buffers, which a later fetch would otherwise still write to.
int odbc_unbind_columns(OdbcHandle stmt) { return SQLFreeStmt(stmt, SQL_UNBIND); }

int odbc_prepare(OdbcHandle stmt, const uint8_t* text, uint32_t length) {
    // The length is passed explicitly, so the text needs no terminating NUL.
    return SQLPrepare(stmt, text_arg(text), static_cast<SQLINTEGER>(length));
}
int odbc_execute(OdbcHandle stmt) { return SQLExecute(stmt); }
int odbc_exec_direct(OdbcHandle stmt, const uint8_t* text, uint32_t length) {
    return SQLExecDirect(stmt, text_arg(text), static_cast<SQLINTEGER>(length));
}

int odbc_num_params(OdbcHandle stmt, int* count) {
    // A failed call that writes nothing leaves a count of 0.
    SQLSMALLINT n = 0;
    const SQLRETURN r = SQLNumParams(stmt, &n);
    *count = n;
    return r;
}

int odbc_bind_param(OdbcHandle stmt, int number, int c_type, int sql_type, uint64_t column_size, void* data,
                    OdbcLength buffer_length, OdbcLength* length) {
    // Binding stores the addresses only: data and *length are read at execution, so both must
    // still be valid then. Parameter numbers start at 1. The decimal digits are passed as 0.
    return SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, static_cast<SQLSMALLINT>(c_type),
                            static_cast<SQLSMALLINT>(sql_type), column_size, 0, data, buffer_length, length);
}

int odbc_tables(OdbcHandle stmt, const uint8_t* name, int name_length, const uint8_t* schema, int schema_length,
                const uint8_t* type, int type_length) {
    // SQLTables wants catalogue, schema, table and type in that order, while this function takes
    // the name before the schema; keep the swap when editing.
    return SQLTables(stmt, nullptr, 0, text_arg(schema), static_cast<SQLSMALLINT>(schema_length), text_arg(name),
                     static_cast<SQLSMALLINT>(name_length), text_arg(type), static_cast<SQLSMALLINT>(type_length));
}

int odbc_columns(OdbcHandle stmt, const uint8_t* table, int table_length, const uint8_t* column, int column_length,
                 const uint8_t* schema, int schema_length) {
    // The order differs here too: SQLColumns takes the schema first, this function takes it last.
    return SQLColumns(stmt, nullptr, 0, text_arg(schema), static_cast<SQLSMALLINT>(schema_length), text_arg(table),
                      static_cast<SQLSMALLINT>(table_length), text_arg(column), static_cast<SQLSMALLINT>(column_length));
}

int odbc_num_result_cols(OdbcHandle stmt, int* count) {
    SQLSMALLINT n = 0;
    const SQLRETURN r = SQLNumResultCols(stmt, &n);
    *count = n;
    return r;
}

int odbc_describe_col(OdbcHandle stmt, int column, char* name, int name_room, int* sql_type, uint64_t* size) {
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN column_size = 0;
    // Gives an empty name if the call fails without writing, so name_room must be at least 1.
    name[0] = 0;
    const SQLRETURN r = SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(column), reinterpret_cast<SQLCHAR*>(name),
                                       static_cast<SQLSMALLINT>(name_room), &name_length, &type, &column_size, &digits,
                                       &nullable);
    *sql_type = type;
    *size = column_size;
    return r;
}

int odbc_set_rowset(OdbcHandle stmt, uint64_t rows, uint64_t* fetched, uint16_t* status) {
    // The driver writes through fetched and status on each fetch, so their element widths must
    // match its own.
    static_assert(sizeof(SQLULEN) == sizeof(uint64_t) && sizeof(SQLUSMALLINT) == sizeof(uint16_t));
    // This result is the one returned, since it tells whether the driver took the requested row
    // count.
    const SQLRETURN r = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), SQL_IS_UINTEGER);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), SQL_IS_UINTEGER);
    // Both addresses are kept by the statement and written by later fetches. They must outlive
    // those fetches, and status needs one entry per row of the rowset.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, SQL_IS_POINTER);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, SQL_IS_POINTER);
    return r;
}

uint64_t odbc_rowset_size(OdbcHandle stmt) {
    // One row is the ODBC default, and it stands if the attribute cannot be read.
    SQLULEN rows = 1;
    SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, SQL_IS_UINTEGER, nullptr);
    return rows;
}

int odbc_bind_col(OdbcHandle stmt, int column, int c_type, void* data, OdbcLength width, OdbcLength* lengths) {
    // With a rowset of n rows, data must hold n * width bytes and lengths n entries. For 100 rows
    // of width 32 that is 3200 bytes, with row i starting at i * 32.
    return SQLBindCol(stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLSMALLINT>(c_type), data, width, lengths);
}

// Moves on by a whole rowset, not by one row, and answers ODBC_NO_DATA past the end.
int odbc_fetch_next(OdbcHandle stmt) { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }
int odbc_fetch_absolute(OdbcHandle stmt, int64_t row) {
    // Rows count from 1 and row becomes the first of the rowset: with a rowset of 10, row 21
    // fetches 21 to 30. A negative row counts back from the end.
    return SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(row));
}

int odbc_get_data(OdbcHandle stmt, int column, int c_type, void* data, OdbcLength room, OdbcLength* length) {
    // Repeated calls on one column return long data piece by piece. *length tells what was left
    // before this call, or is ODBC_NULL_DATA or ODBC_NO_TOTAL.
    return SQLGetData(stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLSMALLINT>(c_type), data, room, length);
}

bool odbc_diagnostic(OdbcHandleKind kind, OdbcHandle handle, char* message, int room, char state[6]) {
    SQLCHAR sql_state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    message[0] = 0;
    // Ask right after the failing call, because the next call on the same handle discards its
    // records. Without a record the function answers false with an empty message and state.
    const SQLRETURN r = SQLGetDiagRec(handle_type(kind), handle, 1, sql_state, &native,
                                      reinterpret_cast<SQLCHAR*>(message), static_cast<SQLSMALLINT>(room), &length);
    std::memcpy(state, sql_state, 6);
    state[5] = 0;
    return SQL_SUCCEEDED(r);
}
