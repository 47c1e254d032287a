// The oracle port through the client stand-in (a library with the 15 calls
// over SQLite that logs every call): what the port asks of the client, in
// order and with which arguments, and what the script gets back.
#include <cstring>
#include <sstream>

#include "database/db_test_run.h"
#include "support/whole_file.h"

namespace db_test {
namespace {

const char* const prelude =
    "err: func [code [block!] /local e] [\n"
    "    either error? set/any 'e try code [e: disarm e reduce [e/code e/arg1 e/arg2]] ['no-error]]\n";

struct OracleRun {
    std::string output;
    std::string log;
};

OracleRun run_oracle(const std::string& body, const char* client = OCI7_DOUBLE, const std::string& env = "") {
    RunDirectory dir;
    const Run run = run_script(dir, std::string(prelude) + body,
                               std::string("VANTO_ORACLE_CLIENT='") + client + "' VANTO_OCI7_LOG='" +
                                   dir.file("oci.log") + "' " + env);
    return {run.output, test_support::read_whole(dir.file("oci.log"))};
}

// The log lines that start with one of the words, in order.
std::string calls(const std::string& log, std::initializer_list<const char*> words) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        for (const char* w : words)
            if (line.rfind(w, 0) == 0 && (line.size() == std::strlen(w) || line[std::strlen(w)] == ' ')) {
                out += line + "\n";
                break;
            }
    return out;
}

TEST(OraclePort, AMissingClientIsRefusedAtInit) {
    OracleRun r = run_oracle("print mold err [make port! oracle://db]", "/nonexistent/libclntsh.so");
    EXPECT_EQ(r.output, "[329 \"Oracle\" \"Unable to locate client library.\"]\n");
    r = run_oracle("print mold err [make port! oracle://db]\nprint mold err [open oracle://db]", OCI7_DOUBLE_NO_OCOF);
    EXPECT_EQ(r.output,
              "[329 \"Oracle\" \"Client library lacks the call ocof\"]\n"
              "[329 \"Oracle\" \"Client library lacks the call ocof\"]\n");
    EXPECT_EQ(r.log, "") << "no call reaches a client that was refused";
}

TEST(OraclePort, LogonPassesUserAndPasswordOnlyWhenBothAreGiven) {
    const OracleRun r = run_oracle(
        "close open oracle://scott:tiger@ora.db\n"
        "close open oracle://ora.db\n"
        "close open [scheme: 'oracle user: \"scott\" host: \"ora.db\"]\n"
        "close open [scheme: 'oracle target: \"ora.db\"]\n"
        "print mold err [open oracle://refused]");
    EXPECT_EQ(r.output, "[329 \"Oracle\" \"ORA-01017: invalid username/password; logon denied\"]\n");
    EXPECT_EQ(calls(r.log, {"olog", "oerhms"}),
              "olog user=scott pass=tiger conn=ora.db mode=0\n"
              "olog user=null pass=null conn=ora.db mode=0\n"
              "olog user=null pass=null conn=ora.db mode=0\n"
              "olog user=null pass=null conn=ora.db mode=0\n"
              "olog user=null pass=null conn=refused mode=0\n"
              "oerhms 1017\n");
}

TEST(OraclePort, ArgumentsBindToThePlaceholdersOutsideQuotes) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "insert s \"create table t (n number, i integer, d date, r raw(8), v varchar2(10), q varchar2(10), tm time)\"\n"
        "insert s [\"insert into t values (:n, :i, :d, :r, :v, ':q', :tm)\" 1.5 7 15-Dec-2026 #{0102} \"it's\" 10:20]\n"
        "insert s [\"insert into t values (:n, :i, :d, :r, :v, 'x', :tm)\" $2.50 true none none [a 1] 'w]\n"
        "insert s \"select * from t\"\n"
        "foreach row copy s [print mold row]");
    EXPECT_EQ(r.output,
              "[1.5 7 15-Dec-2026 #{0102} \"it's\" \":q\" 10:20]\n"
              "[2.5 1 none #{} \"[a 1]\" \"x\" none]\n");
    EXPECT_EQ(calls(r.log, {"obndrv"}),
              "obndrv :n type=4 length=8\n"
              "obndrv :i type=3 length=4\n"
              "obndrv :d type=1 length=11 value=15-Dec-2026\n"
              "obndrv :r type=23 length=2\n"
              "obndrv :v type=1 length=4 value=it's\n"
              "obndrv :tm type=1 length=5 value=10:20\n"
              "obndrv :n type=4 length=8\n"
              "obndrv :i type=3 length=4\n"
              "obndrv :d type=10 length=0\n"
              "obndrv :r type=10 length=0\n"
              "obndrv :v type=1 length=5 value=[a 1]\n"
              "obndrv :tm type=1 length=1 value=w\n");
}

TEST(OraclePort, QueriesAreDescribedDefinedAndFetched) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "insert s \"create table t (n number, r raw(4), c clob, m money, ts timestamp)\"\n"
        "insert s \"insert into t values (2.5, x'ff', 'long', 3, '15-Dec-2026/10:20')\"\n"
        "insert s \"select * from t\"\n"
        "print mold copy s\n"
        "insert s \"select * from t where n > 100\"\n"
        "print [mold copy s mold first s]");
    EXPECT_EQ(r.output, "[[2.5 #{FF} \"long\" $3.00 15-Dec-2026/10:20]]\nnone none\n");
    const std::string first_query = r.log.substr(r.log.find("oparse select * from t defer"));
    EXPECT_EQ(calls(first_query.substr(0, first_query.find("oparse", 10)), {"oparse", "odescr", "odefin", "oexec", "ofetch"}),
              "oparse select * from t defer=0 v=2\n"
              "odescr 1\nodescr 2\nodescr 3\nodescr 4\nodescr 5\nodescr 6\n"
              "odefin 1 type=5 length=41\n"
              "odefin 2 type=23 length=5\n"
              "odefin 3 type=112 length=41\n"
              "odefin 4 type=5 length=41\n"
              "odefin 5 type=5 length=41\n"
              "oexec\nofetch\nofetch\n");
}

TEST(OraclePort, CatalogueQueriesBindTheirPatterns) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "insert s {create table \"it's\" (a integer)}\n"
        "insert s {create table t2 (a integer, b integer)}\n"
        "insert s ['tables \"it's\"] print mold copy s\n"
        "insert s ['tables none none \"TABLE\"] print length? copy s\n"
        "insert s ['columns \"t2\" \"b\"] print mold copy s\n"
        "insert s ['tables \"x' or '1' = '1\"] print mold copy s");
    EXPECT_EQ(r.output, "[[\"MAIN\" \"it's\" \"TABLE\"]]\n2\n[[\"MAIN\" \"t2\" \"b\" \"INTEGER\"]]\nnone\n");
    EXPECT_EQ(calls(r.log, {"oparse", "obndrv"}).substr(calls(r.log, {"oparse", "obndrv"}).find("oparse SELECT")),
              "oparse SELECT * FROM all_catalog WHERE (TABLE_NAME LIKE :p1) defer=0 v=2\n"
              "obndrv :p1 type=1 length=4 value=it's\n"
              "oparse SELECT * FROM all_catalog WHERE (TABLE_TYPE LIKE :p3) defer=0 v=2\n"
              "obndrv :p3 type=1 length=5 value=TABLE\n"
              "oparse SELECT * FROM all_tab_columns WHERE (TABLE_NAME LIKE :p1) AND (COLUMN_NAME LIKE :p2) defer=0 v=2\n"
              "obndrv :p1 type=1 length=2 value=t2\n"
              "obndrv :p2 type=1 length=1 value=b\n"
              "oparse SELECT * FROM all_catalog WHERE (TABLE_NAME LIKE :p1) defer=0 v=2\n"
              "obndrv :p1 type=1 length=14 value=x' or '1' = '1\n");
}

TEST(OraclePort, AutoCommitAndTransactionsFollowTheLocals) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "insert s \"create table t (a integer)\"\n"
        "print mold err [insert db [commit]]\n"
        "db/locals/auto-commit: false update db\n"
        "insert s \"insert into t values (1)\"\n"
        "insert db [rollback]\n"
        "insert s \"insert into t values (2)\"\n"
        "insert db [commit]\n"
        "insert s \"select a from t\" print mold copy s\n"
        "db/locals/auto-commit: true update db\n"
        "db/locals/auto-commit: 'yes print mold err [update db]\n"
        "db/locals/auto-commit: true db/locals/access: 1 print mold err [update db]");
    EXPECT_EQ(r.output,
              "[329 \"Oracle\" \"Cannot use transactions on this port\"]\n[[2]]\n"
              "[329 \"Oracle\" \"auto-commit must be of type: logic!\"]\n"
              "[329 \"Oracle\" \"access must be of type: word!\"]\n");
    EXPECT_EQ(calls(r.log, {"ocon", "ocof", "ocom", "orol"}), "ocon\nocof\norol\nocom\nocon\nocon\n");
}

TEST(OraclePort, AFailingCallRaisesTheClientsMessage) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "print mold err [insert s \"select nonsense from\"]\n"
        "insert s \"select 1\" print mold copy s");
    EXPECT_EQ(r.output, "[329 \"Oracle\" \"ORA-00900: incomplete input\"]\n[[\"1\"]]\n");
    EXPECT_NE(r.log.find("oerhms 900\n"), std::string::npos);
}

TEST(OraclePort, AnOverLongReturnedLengthIsHeldToItsSlot) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db\n"
        "insert s \"create table t (v varchar2(10), r raw(3))\"\n"
        "insert s \"insert into t values ('abc', x'01')\"\n"
        "insert s \"select * from t\"\n"
        "row: first s print [length? row/1 copy/part row/1 3 length? row/2]",
        OCI7_DOUBLE, "VANTO_OCI7_LONG_LENGTH=1");
    EXPECT_EQ(r.output, "10 abc 4\n");
}

TEST(OraclePort, ClosingAConnectionClosesEachCursorThenLogsOff) {
    const OracleRun r = run_oracle(
        "db: open oracle://ora.db s: first db t: first db\n"
        "print [block? db/port-id binary? first db/port-id length? db/sub-port]\n"
        "close db\n"
        "print [s/state/flags mold t/port-id mold db/sub-port]\n"
        "print mold err [copy s]\n"
        "print mold err [first db]\n"
        "db: open oracle://ora.db s: first db close s print length? db/sub-port close db");
    EXPECT_EQ(r.output, "true true 2\n1024 none []\n[501 \"port\" \"oracle://\"]\n[501 \"Database\" \"ora.db\"]\n0\n");
    EXPECT_EQ(calls(r.log, {"olog", "oopen", "oclose", "ologof"}),
              "olog user=null pass=null conn=ora.db mode=0\noopen\noopen\noclose\noclose\nologof\n"
              "olog user=null pass=null conn=ora.db mode=0\noopen\noclose\nologof\n");
}

}  // namespace
}  // namespace db_test
