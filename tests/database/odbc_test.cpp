// The odbc port against the unixODBC driver manager and the SQLite driver:
// a data source by name (defined in an odbc.ini of the test's own) or by a
// connection string, every column kind, the parameter-binding table, rowsets,
// transactions, the catalogue and the errors.
#include "database/db_test_run.h"

namespace db_test {
namespace {

// Every case opens `db` on the data source, `s` a statement of it; `rows`
// runs a query and copies its result; `err` answers an error's code and
// arguments, or no-error.
const char* const prelude =
    "db: open odbc://testdb\n"
    "s: first db\n"
    "rows: func [q] [insert s q copy s]\n"
    "err: func [code [block!] /local e] [\n"
    "    either error? set/any 'e try code [e: disarm e reduce [e/code e/arg1 e/arg2]] ['no-error]]\n";

// body follows the prelude in the script; expected is the whole output, so a stray line printed by
// the script fails the case as well.
struct Case {
    const char* name;
    const char* body;
    const char* expected;
};

// Runs each case as a script of its own. Cases create tables of the same name again and again, so
// they depend on run_script starting each one with an empty database. EXPECT lets the remaining
// cases run after a mismatch, and the name tells which one failed.
void run_cases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const Case& c = cases[i];
        const Run run = run_script(std::string(prelude) + c.body);
        EXPECT_EQ(run.output, c.expected) << c.name;
        EXPECT_EQ(run.exit_code, 0) << c.name;
    }
}

// Checks the two ways to open and the shape of the ports: the connection's sub-port is a block
// holding its statements, while a statement's sub-port is the connection itself.
TEST(OdbcPort, ConnectsByNameAndByConnectionString) {
    // query refreshes db/status, which is true while the port is open and false after close. The
    // second case closes the prelude's connection first and opens test.db through a full path in
    // the driver's connection string, so no data source name takes part; 41 + 1 coming back as 42
    // shows that the connection works.
    const Case cases[] = {
        {"a data source by name gives an integer port-id and a statement port",
         "print [integer? db/port-id block? db/sub-port same? s first db/sub-port]\n"
         "print [s/state/flags = to integer! #{00480203} same? s/sub-port db]\n"
         "query db print db/status close db query db print db/status",
         "true true true\ntrue true\ntrue\nfalse\n"},
        {"host none: the target is the connection string",
         "close db\n"
         "c: open make port! [scheme: 'odbc target: join \"DRIVER=SQLite3;Database=\" to-local-file clean-path %test.db]\n"
         "t: first c insert t \"select 41 + 1\" print mold copy t close c",
         "[[42]]\n"},
    };
    run_cases(cases, std::size(cases));
}

// A port reads its rows forward once. first, pick and copy all take from the same place, and
// s/state/fpos counts the rows already taken.
TEST(OdbcPort, RowsComeInRowsetsAndAShortLastOne) {
    // Row counts are chosen to leave a partial rowset: 25 rows in tens are 10, 10 and 5. copy/part
    // of 10 with rows 7 has to end inside a rowset, and the plain copy after it must find the
    // other 15. At the end of the rows copy answers an empty block, but first, pick and copy/part
    // answer none. pick s 1 means the next row, not row one: after first it gives [2], copy/part 2
    // gives [3] and [4], and fpos is 4. Inserting a new text sets fpos back to 0.
    const Case cases[] = {
        {"25 rows in rowsets of 10: all of them, then an empty block",
         "insert s \"create table n (i integer)\"\n"
         "repeat k 25 [insert s [\"insert into n values (?)\" k]]\n"
         "r: rows \"select i from n order by i\"\n"
         "print [length? r mold first r mold last r]\n"
         "print mold copy s",
         "25 [1] [25]\n[]\n"},
        {"copy/part, copy of the rest and first at the end, with rows 7",
         "insert s \"create table n (i integer)\"\n"
         "repeat k 25 [insert s [\"insert into n values (?)\" k]]\n"
         "insert s \"select i from n order by i\"\n"
         "s/locals/rows: 7\n"
         "print mold copy/part s 10\n"
         "print length? copy s\n"
         "print [mold first s mold pick s 1 mold copy/part s 3]",
         "[[1] [2] [3] [4] [5] [6] [7] [8] [9] [10]]\n15\nnone none none\n"},
        {"first and pick take the next row; a new text starts again",
         "insert s \"create table n (i integer)\"\n"
         "repeat k 5 [insert s [\"insert into n values (?)\" k]]\n"
         "insert s \"select i from n order by i\"\n"
         "print [mold first s mold pick s 1 mold copy/part s 2 s/state/fpos]\n"
         "insert s \"select i from n order by i desc\"\n"
         "print [s/state/fpos mold first s]",
         "[1] [2] [[3] [4]] 4\n0 [5]\n"},
        {"an empty result: copy answers an empty block, first none",
         "insert s \"create table n (i integer)\"\n"
         "insert s \"select i from n\"\n"
         "print [mold copy s mold first s]",
         "[] none\n"},
    };
    run_cases(cases, std::size(cases));
}

// One row of ordinary values, one of zeros, limits and empties, and one of nulls, so that an empty
// value and a null can be told apart in every column.
TEST(OdbcPort, EachColumnKindAndNullInEach) {
    // 9876543210 is beyond the 32-bit limit of 2147483647 and comes back as a decimal, while 0 in
    // the same bigint column stays an integer. A timestamp at midnight keeps its 0:00, which a
    // plain date does not have. Empty varbinary and varchar give #{} and "", yet an empty long
    // text gives none where an empty blob still gives #{}. SQLite lets an integer column hold
    // 'twelve'; such a text becomes none and raises no error.
    const Case cases[] = {
        {"bit, the integers, the numbers, date, timestamp, time, varbinary, char and varchar",
         "insert s {create table k (b bit, ti tinyint, si smallint, i integer, bi bigint, f float, r real, d double,\n"
         "    dt date, ts timestamp, tm time, vb varbinary(8), c char(5), vc varchar(20))}\n"
         "insert s {insert into k values (1, 7, -300, 2147483647, 9876543210, 0.5, 2.5, 1e100,\n"
         "    '2026-12-15', '2026-12-15 10:20:30', '23:01:02', x'ff', 'ab', 'xyz')}\n"
         "insert s {insert into k values (0, 0, 0, -2147483648, 0, 0, 0, 0,\n"
         "    '1999-01-31', '1999-01-31 00:00:00', '00:00:00', x'', '', '')}\n"
         "insert s {insert into k values (null, null, null, null, null, null, null, null,\n"
         "    null, null, null, null, null, null)}\n"
         "foreach row rows \"select * from k\" [print mold row]",
         "[true 7 -300 2147483647 9876543210.0 0.5 2.5 1E+100 15-Dec-2026 15-Dec-2026/10:20:30 23:01:02 #{FF} \"ab\" "
         "\"xyz\"]\n"
         "[false 0 0 -2147483648 0 0.0 0.0 0.0 31-Jan-1999 31-Jan-1999/0:00 0:00 #{} \"\" \"\"]\n"
         "[none none none none none none none none none none none none none none]\n"},
        {"long columns are read row by row; an empty long text is none",
         "insert s {create table l (lb blob, lvc text, i integer)}\n"
         "insert s {insert into l values (x'0001', 'long text', 1)}\n"
         "insert s {insert into l values (x'', '', 2)}\n"
         "insert s {insert into l values (null, null, null)}\n"
         "foreach row rows \"select * from l\" [print mold row]",
         "[#{0001} \"long text\" 1]\n[#{} none 2]\n[none none none]\n"},
        {"a text that does not scan as its column's kind is none",
         "insert s {create table k (i integer, d date)}\n"
         "insert s {insert into k values ('twelve', 'someday')}\n"
         "print mold rows \"select * from k\"",
         "[[none none]]\n"},
    };
    run_cases(cases, std::size(cases));
}

// Sends each kind of value as an argument and reads it back, so both the binding and the column
// conversion have to agree. Money returns as 1.5 because its column is a double, and a block
// returns as its molded text.
TEST(OdbcPort, EveryArgumentKindRoundTrips) {
    // long and bytes are 400 bytes each, 200 times two, to go past the sizes bound as ordinary
    // text and bytes. SQLite itself compares them with the stored values, so row 2 is left out of
    // the printed rows. The two dates differ because parameters sharing one buffer would both show
    // the second. n ends at 1, where a block reduced twice would give 2. In the last case the
    // quote and the drop table stay data: the table is still there to be read, with the text whole
    // in its only row.
    const Case cases[] = {
        {"numbers, logic, money, dates with and without time, time, texts, bytes, a block and none",
         "insert s {create table v (n integer, b bit, i integer, d double, m double, dt date, ts timestamp, tm time,\n"
         "    t varchar(300), bin varbinary(300), x text)}\n"
         "sql: \"insert into v values (?,?,?,?,?,?,?,?,?,?,?)\"\n"
         "long: head insert/dup copy \"\" \"ab\" 200\n"
         "bytes: head insert/dup copy #{} #{00FF} 200\n"
         "insert s [sql 1 true -7 1.25 $1.50 15-Dec-2026 15-Dec-2026/10:20:30 10:20:30 \"short\" #{0102} [a \"b\" 3]]\n"
         "insert s [sql 2 false 0 -1E+100 $0.01 1-Jan-2000 31-Dec-1999/23:59:59 0:00 long bytes 'word]\n"
         "insert s [sql 3 none none none none none none none none none none]\n"
         "foreach row rows \"select n, b, i, d, m, dt, ts, tm, t, bin, x from v where n <> 2 order by n\" [print mold row]\n"
         "insert s [\"select t = ?, bin = ?, length(t), length(bin), x from v where n = 2\" long bytes]\n"
         "print mold copy s",
         "[1 true -7 1.25 1.5 15-Dec-2026 15-Dec-2026/10:20:30 10:20:30 \"short\" #{0102} {[a \"b\" 3]}]\n"
         "[3 none none none none none none none none none none]\n"
         "[[1 1 400 400 \"word\"]]\n"},
        {"two dates in one statement bind two dates",
         "insert s [\"select ?, ?\" 15-Dec-2026 16-Dec-2026]\n"
         "print mold copy s",
         "[[\"2026-12-15\" \"2026-12-16\"]]\n"},
        {"the other text kinds go as their text, anything else formed",
         "insert s [\"select ?, ?, ?, ?, ?, ?, ?\" #issue %file.txt me@here.net http://a.b/c <tag> 1.2.3 10x20]\n"
         "print mold copy s",
         "[[\"issue\" \"file.txt\" \"me@here.net\" \"http://a.b/c\" \"tag\" \"1.2.3\" \"10x20\"]]\n"},
        {"arguments beyond the markers are left out; the block is reduced once",
         "n: 0\n"
         "insert s [\"select ?\" (n: n + 1) \"ignored\"]\n"
         "print [mold copy s n]",
         "[[1]] 1\n"},
        {"an argument is never SQL text",
         "insert s {create table t (a varchar(20))}\n"
         "insert s [\"insert into t values (?)\" \"x'); drop table t; --\"]\n"
         "print mold rows \"select a from t\"",
         "[[\"x'); drop table t; --\"]]\n"},
    };
    run_cases(cases, std::size(cases));
}

// SQLite does not enforce the size in varchar(10), so a buffer sized from the described width
// would cut longer values.
TEST(OdbcPort, AVarcharHoldingMoreThanItsSizeComesBackWhole) {
    // Row k holds k * 3 characters: row 4 is the first above ten, with 12, and row 12 has 36.
    // Twelve rows in rowsets of 5 place long values in each of the three rowsets. The loop
    // compares SQLite's own length(v) with the length received and prints "cut" on a difference,
    // so its silence in the expected output is the actual check. Row 7, fetched alone with first,
    // has 21.
    const Case cases[] = {
        {"values up to 36 characters in a varchar(10), over several rowsets",
         "insert s \"create table w (i integer, v varchar(10))\"\n"
         "repeat k 12 [insert s [\"insert into w values (?, ?)\" k head insert/dup copy \"\" \"x\" k * 3]]\n"
         "s/locals/rows: 5\n"
         "r: rows \"select i, length(v), v from w order by i\"\n"
         "print length? r\n"
         "foreach row r [if row/2 <> length? row/3 [print [\"cut\" mold row]]]\n"
         "print mold pick last r 3\n"
         "insert s \"select v from w where i = 7\"\n"
         "print mold first s",
         "12\n\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n[\"xxxxxxxxxxxxxxxxxxxxx\"]\n"},
    };
    run_cases(cases, std::size(cases));
}

// With auto-commit on, commit is refused with error 329. The scripts therefore change db/locals
// and then call update db before they use a transaction.
TEST(OdbcPort, TransactionsAfterAutoCommitIsTurnedOff) {
    // The table is created before auto-commit goes off, so the rollback removes the row 1 and
    // leaves the table, with count 0. Row 2 is committed and is the one row the second connection
    // reads. In the last case update db is where the types of the locals are checked; auto-commit
    // is put right before access is given a string, so that each error has a single cause. The
    // word 'other passes, and the query after it shows the connection still works.
    const Case cases[] = {
        {"rollback drops what commit keeps; another connection sees only the commit",
         "insert s \"create table t (a integer)\"\n"
         "print mold err [insert db [commit]]\n"
         "db/locals/auto-commit: false\n"
         "update db\n"
         "insert s \"insert into t values (1)\"\n"
         "insert db [rollback]\n"
         "print mold rows \"select count(*) from t\"\n"
         "insert s \"insert into t values (2)\"\n"
         "insert db [commit]\n"
         "other: open odbc://testdb\n"
         "o: first other\n"
         "insert o \"select a from t\"\n"
         "print mold copy o\n"
         "close other",
         "[329 \"ODBC\" \"Cannot use transactions on this port\"]\n[[0]]\n[[2]]\n"},
        {"words other than commit and rollback are skipped; spelling counts",
         "db/locals/auto-commit: false update db\n"
         "print mold err [insert db [Commit 1 \"x\" rollback]]",
         "no-error\n"},
        {"the locals' types are checked; another access word changes nothing",
         "db/locals/auto-commit: 1\n"
         "print mold err [update db]\n"
         "db/locals/auto-commit: true db/locals/access: \"read\"\n"
         "print mold err [update db]\n"
         "db/locals/access: 'other\n"
         "print mold err [update db]\n"
         "print mold rows \"select 1\"",
         "[329 \"ODBC\" \"auto-commit must be of type: logic!\"]\n"
         "[329 \"ODBC\" \"access must be of type: word!\"]\nno-error\n[[1]]\n"},
    };
    run_cases(cases, std::size(cases));
}

// A catalogue query is a block that begins with 'tables or 'columns, followed by patterns in a
// fixed order; none skips one, as in the search by type "VIEW".
TEST(OdbcPort, CatalogueQueriesTakeTheirPatterns) {
    // The first two fields of each row hold the catalogue and schema, so the script prints the two
    // from the third on: table and type, or table and column. "t%" matches t1 and t2 but neither
    // other nor vw. With "b" added just t2 is left, as t1 has no such column. A pattern that
    // matches nothing gives an empty block, not an error.
    const Case cases[] = {
        {"tables by name pattern and by type; columns by table and column",
         "insert s \"create table t1 (a integer)\"\n"
         "insert s \"create table t2 (a integer, b varchar(5))\"\n"
         "insert s \"create table other (c integer)\"\n"
         "insert s \"create view vw as select a from t1\"\n"
         "foreach row rows ['tables \"t%\"] [print mold copy/part at row 3 2]\n"
         "foreach row rows ['tables none none \"VIEW\"] [print mold copy/part at row 3 2]\n"
         "foreach row rows ['columns \"t2\"] [print mold copy/part at row 3 2]\n"
         "foreach row rows ['columns \"t%\" \"b\"] [print mold copy/part at row 3 2]\n"
         "print mold rows ['tables \"nosuch\"]",
         "[\"t1\" \"TABLE\"]\n[\"t2\" \"TABLE\"]\n[\"vw\" \"VIEW\"]\n[\"t2\" \"a\"]\n[\"t2\" \"b\"]\n[\"t2\" \"b\"]\n[]\n"},
    };
    run_cases(cases, std::size(cases));
}

// Failures of the driver arrive as error 329 with the driver's text as second argument; arguments
// of a wrong kind are refused with 305 or 506 and the value itself. After a failure the same
// statement or connection is used again to show it is still usable.
TEST(OdbcPort, ErrorsNameTheDriversMessageAndLeaveThePortWorking) {
    // The loop of 1,000 failing opens checks for leaks through the port-id: the connection is
    // closed first, and the one opened afterwards must get the same number, which would differ if
    // a failed connect had kept an entry. A block that asks for nothing is reported whole, as [1
    // 2], but an unknown first word is reported alone. The connection itself takes a block and
    // refuses the string "commit". With two markers and one argument the statement is not run, and
    // the message gives both counts.
    const Case cases[] = {
        {"a driver error, then the statement runs the next text",
         "print mold err [insert s \"select nonsense from\"]\n"
         "print mold rows \"select 1 + 1\"",
         "[329 \"ODBC\" \"[SQLite]incomplete input (1)\"]\n[[2]]\n"},
        {"connects that fail: no data source, a bad host, no target, a missing driver",
         "print mold err [open odbc://nosuch]\n"
         "print mold err [open [scheme: 'odbc host: 5]]\n"
         "print mold err [open [scheme: 'odbc target: 5]]\n"
         "print mold err [open [scheme: 'odbc target: \"DRIVER=nosuch\"]]",
         "[329 \"ODBC\" {[unixODBC][Driver Manager]Data source name not found and no default driver specified}]\n"
         "[329 \"ODBC\" \"Bad data source specification\"]\n"
         "[506 5 unset]\n"
         "[329 \"ODBC\" {[unixODBC][Driver Manager]Can't open lib 'nosuch' : file not found}]\n"},
        {"1,000 failing connects leave no handle behind",
         "id: db/port-id close db\n"
         "loop 1000 [err [open odbc://nosuch]]\n"
         "db: open odbc://testdb\n"
         "print db/port-id = id",
         "true\n"},
        {"insert takes a string or a block that asks for something",
         "print mold err [insert s 12]\n"
         "print mold err [insert s [1 2]]\n"
         "print mold err [insert s ['nonsense]]\n"
         "print mold err [insert db \"commit\"]",
         "[305 12 unset]\n[305 [1 2] unset]\n[305 nonsense unset]\n[305 \"commit\" unset]\n"},
        {"fewer arguments than markers: both counts are told",
         "print mold err [insert s [\"select ?, ?\" 1]]\n"
         "print mold rows [\"select ?, ?\" 1 2]",
         "[329 \"ODBC\" \"Parameter markers: 2, arguments: 1\"]\n[[1 2]]\n"},
    };
    run_cases(cases, std::size(cases));
}

// Closing works downwards: a connection takes its statements with it, while a closed statement
// just leaves the connection's block.
TEST(OdbcPort, ClosingAConnectionClosesItsStatements) {
    const Case cases[] = {
        {"statements of a closed connection are closed, a statement of it names the database; a second close does "
         "nothing",
         "t: first db\n"
         "close db\n"
         "print [s/state/flags t/state/flags mold s/port-id mold db/sub-port]\n"
         "print mold err [copy s]\n"
         "print mold err [first t]\n"
         "print mold err [first db]\n"
         "print mold err [close db]",
         "1024 1024 none []\n[501 \"port\" \"odbc://\"]\n[501 \"port\" \"odbc://\"]\n[501 \"Database\" \"testdb\"]\n"
         "no-error\n"},
        {"a closed statement leaves its connection's block; the connection goes on",
         "t: first db\n"
         "close s\n"
         "print [length? db/sub-port same? t first db/sub-port]\n"
         "insert t \"select 5\" print mold copy t",
         "1 true\n[[5]]\n"},
        {"close of an open port without a port-id: 503",
         "id: db/port-id db/port-id: none\n"
         "print first err [close db]\n"
         "db/port-id: id",
         "503\n"},
        {"a statement of a connection without a handle: 501 naming the database",
         "id: db/port-id db/port-id: none\n"
         "print mold err [first db]\n"
         "db/port-id: id",
         "[501 \"Database\" \"testdb\"]\n"},
    };
    run_cases(cases, std::size(cases));
}

}  // namespace
}  // namespace db_test
