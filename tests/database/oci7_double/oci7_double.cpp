// A stand-in for an Oracle client with the version 7 calls, for tests: a
// logon opens the SQLite database its connect string names (where :name
// placeholders mean what they mean to Oracle), all_catalog and
// all_tab_columns are views over SQLite's own catalogue, declared column
// types become Oracle type codes, and every call is written to the file
// VANTO_OCI7_LOG names. With VANTO_OCI7_LONG_LENGTH set, each fetched
// length is reported 1000 bytes longer than the value (only the value is
// written). Built a second time without ocof, as a client lacking a call.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/oci7.h"

namespace {

// State of one logon, found again by the address of the caller's logon area. auto_commit keeps the
// mode last asked for through ocon or ocof, because SQLite's own flag tells just whether a
// transaction is open at this moment.
struct Connection {
    sqlite3* db = nullptr;
    bool auto_commit = true;
    std::string message;
};

// data points into the caller's buffer and is not copied by obndrv. oexec reads it, so the buffer
// must outlive the execute, and new contents put there between two executes are what the second
// one sends.
struct Bind {
    std::string name;
    const uint8_t* data;
    int length;
    int type;
};

// The caller's storage for one column. ofetch writes through these pointers on every row, so they
// must stay valid until the last fetch.
struct Define {
    uint8_t* buffer;
    int length;
    int type;
    int16_t* indicator;
    uint16_t* returned_length;
    uint16_t* return_code;
};

// connection is borrowed: ologof deletes it, and sqlite3_close refuses to close a database with
// unfinalized statements, so cursors have to be closed before their logon. defines is keyed by the
// column position counted from 1, so a second odefin for a position replaces the first.
struct Cursor {
    Connection* connection = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::vector<Bind> binds;
    std::map<int, Define> defines;
};

// Both maps use the address of the caller's area as the key, so an area must not be moved or
// copied between the call that opens it and the one that closes it.
std::map<OciArea*, Connection*> connections;
std::map<OciArea*, Cursor*> cursors;

// The file is opened, appended to and closed for each line, so a test can read it at any moment
// and finds the calls made so far.
void log_line(const std::string& line) {
    const char* file = std::getenv("VANTO_OCI7_LOG");
    if (!file) return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A negative length marks zero-terminated text; otherwise exactly length bytes are taken and no
// terminator is needed.
std::string text_of(const char* text, int length) {
    if (!text) return "null";
    return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

// The code goes both into the area and back as the result, so a caller may look at either. c is
// null where there is no text to keep, as at the end of the rows, and the connection's previous
// message then stays for oerhms.
int fail(OciArea* area, Connection* c, int code, const std::string& message) {
    area->rc = static_cast<uint16_t>(code);
    if (c) c->message = message;
    return code;
}

int sqlite_fail(OciArea* area, Connection* c) { return fail(area, c, 900, sqlite3_errmsg(c->db)); }

bool run(Connection* c, const char* sql) { return sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Splits a declared type into a code and a display width: VARCHAR2(20) gives 1 and width 20, DATE
// gives 12 and the default width 40.
int type_code(const char* declared, int* display) {
    *display = 40;
    // SQLite has no declared type for an expression such as count(*), so that column is text of
    // width 40.
    if (!declared) return OCI_VARCHAR2;
    std::string t;
    // Spaces are dropped and letters raised before the lookup, so "long raw" finds LONGRAW.
    for (const char* p = declared; *p && *p != '('; p++)
        if (*p != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // atoi stops at the first character that is no digit: NUMBER(10,2) has width 10.
    if (const char* open = std::strchr(declared, '(')) *display = std::atoi(open + 1);
    // OT followed by a number names the code itself, so a column declared OT184 is described as
    // 184, a code the table below has no name for.
    if (t.rfind("OT", 0) == 0 && t.size() > 2) return std::atoi(t.c_str() + 2);
    static const std::map<std::string, int> codes = {
        {"NUMBER", 2}, {"FLOAT", 4}, {"INTEGER", 3}, {"UNSIGNED", 68}, {"MONEY", 7}, {"DATE", 12},
        {"TIMESTAMP", 187}, {"TIME", 185}, {"RAW", 23}, {"LONGRAW", 24}, {"BLOB", 113}, {"CLOB", 112},
        {"CHAR", 96}, {"VARCHAR2", 1},
    };
    const auto found = codes.find(t);
    return found == codes.end() ? OCI_VARCHAR2 : found->second;
}

}  // namespace

extern "C" {

int olog(OciLogonArea* lda, uint8_t*, const char* uid, int uidl, const char* pswd, int pswdl, const char* conn,
         int connl, uint32_t mode) {
    log_line("olog user=" + text_of(uid, uidl) + " pass=" + text_of(pswd, pswdl) + " conn=" + text_of(conn, connl) +
             " mode=" + std::to_string(mode));
    auto* c = new Connection;
    // Registered before the open is tried, so that after a refused logon oerhms still finds the
    // message, and ologof has something to delete.
    connections[lda] = c;
    const std::string name = text_of(conn, connl);
    // The name "refused" fails before SQLite is touched and leaves db null, which is why ologof
    // tests db before closing it.
    if (name == "refused" || sqlite3_open(name.c_str(), &c->db) != SQLITE_OK)
        return fail(lda, c, 1017, "invalid username/password; logon denied");
    // Temporary views belong to this connection alone and leave the database file unchanged.
    // Reading main.sqlite_master keeps the two views themselves out of the catalogue.
    run(c, "CREATE TEMP VIEW all_catalog AS SELECT 'MAIN' AS OWNER, name AS TABLE_NAME, upper(type) AS TABLE_TYPE"
           " FROM main.sqlite_master WHERE type IN ('table', 'view')");
    run(c, "CREATE TEMP VIEW all_tab_columns AS SELECT 'MAIN' AS OWNER, m.name AS TABLE_NAME, p.name AS COLUMN_NAME,"
           " p.type AS DATA_TYPE FROM main.sqlite_master AS m JOIN pragma_table_info(m.name) AS p WHERE m.type = 'table'");
    lda->rc = 0;
    return 0;
}

int ologof(OciLogonArea* lda) {
    log_line("ologof");
    // Looking up an unknown area inserts a null entry; the test of c covers that case and the
    // erase below removes the entry again.
    Connection* c = connections[lda];
    if (c && c->db) sqlite3_close(c->db);
    delete c;
    connections.erase(lda);
    return 0;
}

int ocon(OciLogonArea* lda) {
    log_line("ocon");
    Connection* c = connections[lda];
    c->auto_commit = true;
    // sqlite3_get_autocommit answers 0 inside a BEGIN, so work left pending by manual mode is
    // committed when auto-commit comes back.
    if (!sqlite3_get_autocommit(c->db)) run(c, "COMMIT");
    return 0;
}

#ifndef OCI7_DOUBLE_NO_OCOF
int ocof(OciLogonArea* lda) {
    log_line("ocof");
    Connection* c = connections[lda];
    c->auto_commit = false;
    // A second ocof in a row finds the transaction already open and must not send BEGIN again, as
    // SQLite does not nest them.
    if (sqlite3_get_autocommit(c->db)) run(c, "BEGIN");
    return 0;
}
#endif

int ocom(OciLogonArea* lda) {
    log_line("ocom");
    Connection* c = connections[lda];
    run(c, "COMMIT");
    // COMMIT ends SQLite's transaction; without a new BEGIN the following statements would commit
    // one by one although auto-commit is off.
    if (!c->auto_commit) run(c, "BEGIN");
    return 0;
}

int orol(OciLogonArea* lda) {
    log_line("orol");
    Connection* c = connections[lda];
    run(c, "ROLLBACK");
    if (!c->auto_commit) run(c, "BEGIN");
    return 0;
}

int oopen(OciCursorArea* cda, OciLogonArea* lda, const char*, int, int, const char*, int) {
    log_line("oopen");
    auto* cursor = new Cursor;
    cursor->connection = connections[lda];
    cursors[cda] = cursor;
    cda->rc = 0;
    return 0;
}

int oclose(OciCursorArea* cda) {
    log_line("oclose");
    Cursor* cursor = cursors[cda];
    if (cursor && cursor->stmt) sqlite3_finalize(cursor->stmt);
    delete cursor;
    cursors.erase(cda);
    return 0;
}

// A new text drops the binds and defines of the old one, so the caller has to bind and define
// again after each parse.
int oparse(OciCursorArea* cda, const char* sql, int32_t sqll, int defflg, uint32_t lngflg) {
    log_line("oparse " + text_of(sql, sqll) + " defer=" + std::to_string(defflg) + " v=" + std::to_string(lngflg));
    Cursor* cursor = cursors[cda];
    if (cursor->stmt) sqlite3_finalize(cursor->stmt);
    cursor->stmt = nullptr;
    cursor->binds.clear();
    cursor->defines.clear();
    // SQLite reports success with a null statement for empty text or a lone comment; that counts
    // as a failure here too.
    if (sqlite3_prepare_v2(cursor->connection->db, sql, sqll, &cursor->stmt, nullptr) != SQLITE_OK || !cursor->stmt)
        return sqlite_fail(cda, cursor->connection);
    // oexec relies on this mark to tell a query, whose rows wait for ofetch, from a statement it
    // must run to its end.
    cda->ft = sqlite3_column_count(cursor->stmt) > 0 ? OCI_QUERY : 3;
    cda->rc = 0;
    return 0;
}

int obndrv(OciCursorArea* cda, const char* sqlvar, int sqlvl, uint8_t* progv, int progvl, int ftype, int, int16_t*,
           const char*, int, int) {
    const std::string name = text_of(sqlvar, sqlvl);
    std::string line = "obndrv " + name + " type=" + std::to_string(ftype) + " length=" + std::to_string(progvl);
    if (ftype == OCI_VARCHAR2) line += " value=" + std::string(reinterpret_cast<const char*>(progv), static_cast<size_t>(progvl));
    log_line(line);
    Cursor* cursor = cursors[cda];
    // SQLite's parameter names include their prefix, so the name is looked up with its colon;
    // index 0 means the statement has no such parameter.
    if (sqlite3_bind_parameter_index(cursor->stmt, name.c_str()) == 0)
        return fail(cda, cursor->connection, 1036, "illegal variable name/number");
    cursor->binds.push_back({name, progv, progvl, ftype});
    return 0;
}

int odescr(OciCursorArea* cda, int pos, int32_t* dbsize, int16_t* dbtype, char* cbuf, int32_t* cbufl, int32_t* dsize,
           int16_t* prec, int16_t* scale, int16_t* nullok) {
    log_line("odescr " + std::to_string(pos));
    Cursor* cursor = cursors[cda];
    // Callers can find the number of columns by asking until this answer: with two columns,
    // positions 1 and 2 are described and 3 ends the search.
    if (pos < 1 || pos > sqlite3_column_count(cursor->stmt)) return fail(cda, nullptr, OCI_NO_MORE_COLUMNS, "");
    int display;
    *dbtype = static_cast<int16_t>(type_code(sqlite3_column_decltype(cursor->stmt, pos - 1), &display));
    *dbsize = display;
    *dsize = display;
    const char* name = sqlite3_column_name(cursor->stmt, pos - 1);
    // cbufl carries the room in cbuf on entry and the bytes written on return. The name is cut to
    // that room and gets no terminator.
    const int n = std::min(static_cast<int>(std::strlen(name)), static_cast<int>(*cbufl));
    std::memcpy(cbuf, name, static_cast<size_t>(n));
    *cbufl = n;
    *prec = 0;
    *scale = 0;
    *nullok = 1;
    cda->rc = 0;
    return 0;
}

int odefin(OciCursorArea* cda, int pos, uint8_t* buf, int bufl, int ftype, int, int16_t* indp, const char*, int, int,
           uint16_t* rlen, uint16_t* rcode) {
    log_line("odefin " + std::to_string(pos) + " type=" + std::to_string(ftype) + " length=" + std::to_string(bufl));
    cursors[cda]->defines[pos] = Define{buf, bufl, ftype, indp, rlen, rcode};
    return 0;
}

int oexec(OciCursorArea* cda) {
    log_line("oexec");
    Cursor* cursor = cursors[cda];
    // SQLite refuses to bind to a statement that has been stepped and not reset, and a reset keeps
    // the old values, so both calls come before the loop.
    sqlite3_reset(cursor->stmt);
    sqlite3_clear_bindings(cursor->stmt);
    for (const Bind& b : cursor->binds) {
        const int at = sqlite3_bind_parameter_index(cursor->stmt, b.name.c_str());
        switch (b.type) {
        case OCI_INTEGER: {
            int32_t n;
            std::memcpy(&n, b.data, sizeof n);
            sqlite3_bind_int(cursor->stmt, at, n);
            break;
        }
        case OCI_FLOAT: {
            double d;
            std::memcpy(&d, b.data, sizeof d);
            sqlite3_bind_double(cursor->stmt, at, d);
            break;
        }
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because a query is stepped by later ofetch
        // calls, after this function has returned.
        case OCI_RAW: sqlite3_bind_blob(cursor->stmt, at, b.data, b.length, SQLITE_TRANSIENT); break;
        case OCI_NULL: sqlite3_bind_null(cursor->stmt, at); break;
        default:
            sqlite3_bind_text(cursor->stmt, at, reinterpret_cast<const char*>(b.data), b.length, SQLITE_TRANSIENT);
        }
    }
    // No row is read yet: the first ofetch makes the first step, so errors met while running a
    // query show up there.
    if (cda->ft == OCI_QUERY) return 0;
    int r;
    while ((r = sqlite3_step(cursor->stmt)) == SQLITE_ROW) {}
    if (r != SQLITE_DONE) return sqlite_fail(cda, cursor->connection);
    cda->rc = 0;
    return 0;
}

int ofetch(OciCursorArea* cda) {
    log_line("ofetch");
    Cursor* cursor = cursors[cda];
    const int r = sqlite3_step(cursor->stmt);
    if (r == SQLITE_DONE) return fail(cda, nullptr, OCI_NO_DATA_FOUND, "");
    if (r != SQLITE_ROW) return sqlite_fail(cda, cursor->connection);
    const bool long_lengths = std::getenv("VANTO_OCI7_LONG_LENGTH") != nullptr;
    // Example: "abcdef" into a string buffer of 5 leaves room for 4, so "abcd" and a zero are
    // written, the length reported is 6 and the return code 1406. With long_lengths the report
    // would be 1006. A null reports length 0 and indicator -1.
    for (auto& [pos, d] : cursor->defines) {
        const int column = pos - 1;
        const bool null = sqlite3_column_type(cursor->stmt, column) == SQLITE_NULL;
        const bool raw = d.type != OCI_STRING;
        // The value is asked for before sqlite3_column_bytes, since turning a number into text
        // changes the byte count.
        const void* value = raw ? sqlite3_column_blob(cursor->stmt, column) : sqlite3_column_text(cursor->stmt, column);
        const int n = sqlite3_column_bytes(cursor->stmt, column);
        const int room = raw ? d.length : d.length - 1;
        const int copied = n < room ? n : room;
        if (copied > 0) std::memcpy(d.buffer, value, static_cast<size_t>(copied));
        if (!raw) d.buffer[copied] = 0;
        *d.indicator = null ? -1 : 0;
        *d.returned_length = static_cast<uint16_t>(null ? 0 : long_lengths ? n + 1000 : n);
        *d.return_code = copied < n ? 1406 : 0;
    }
    cda->rc = 0;
    return 0;
}

int oerhms(OciLogonArea* lda, int16_t rcode, char* buf, int bufsiz) {
    log_line("oerhms " + std::to_string(rcode));
    // count is asked first so that an unknown area does not gain an entry in the map.
    Connection* c = connections.count(lda) ? connections[lda] : nullptr;
    // The code is padded to five digits: 900 gives "ORA-00900: " and the message.
    std::snprintf(buf, static_cast<size_t>(bufsiz), "ORA-%05d: %s", rcode, c ? c->message.c_str() : "");
    return 0;
}

}  // extern "C"
