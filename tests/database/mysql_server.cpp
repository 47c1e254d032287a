// The mysql port against MariaDB, started by the ctest fixture
// (tests/support/mariadb_fixture.sh) with its database `vt` and accounts:
// the logins, every column type, fetching, arguments and their escapes, the
// show commands, server errors and closing. Each test has tables of its own,
// so the tests may run side by side on one server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "database/mysql_test_run.h"

namespace {

// Reads the first line of the state file. If the file cannot be opened, getline fails and the
// string stays empty; the tests take an empty port to mean that no server is running.
std::string server_port() {
    std::ifstream state(MARIADB_STATE);
    std::string port;
    std::getline(state, port);
    return port;
}

// The login goes in as it is, either "name" or "name:password", with no URL encoding. A password
// with bytes that a URL cannot carry needs a port block instead, as the "lat" account in Logins
// does.
std::string url(const std::string& login) { return "mysql://" + login + "@127.0.0.1:" + server_port() + "/vt"; }

// The server's general query log: every statement it got, as it got it.
std::string general_log() {
    // The state file's second line is the directory that holds the log. The log is read as binary,
    // so multi-byte or control bytes in a statement can be matched unchanged. It covers the whole
    // server, so callers must search for text that bears a name from own().
    std::ifstream state(MARIADB_STATE);
    std::string port, dir;
    std::getline(state, port);
    std::getline(state, dir);
    std::ifstream log(dir + "/general.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

// The search moves on by one character after each match, so overlapping matches count too: "aa"
// occurs twice in "aaa". An empty part would match at each position and once more at the end.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Names of tables of this run alone, so the log read back is this run's.
std::string own(const std::string& name) { return name + "_" + std::to_string(getpid()); }

// The script body runs against an open port named db, and expected is its whole output, newlines
// included. The pointers own nothing: a body or result built as a std::string must outlive the
// run_cases call it is passed to.
struct Case {
    const char* name;
    const char* body;
    const char* expected;
};

// Runs each case as a script of its own, so a failed case does not keep the later ones from
// running. The exit code is checked apart from the output, since a script could print the right
// text and still end badly.
void run_cases(const std::string& login, const Case* cases, size_t n) {
    // A failed ASSERT returns from this helper only, and the calling test goes on with its next
    // line. Tests that use the port outside run_cases therefore assert it again themselves.
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    for (size_t i = 0; i < n; i++) {
        const auto run = mysql_test::run_script(url(login), cases[i].body);
        EXPECT_EQ(run.output, cases[i].expected) << cases[i].name;
        EXPECT_EQ(run.exit_code, 0) << cases[i].name;
    }
}

// The scripts ask for current_user(), which is the account the server matched the login to, so the
// output proves which account was entered and not just that a connection was made.
TEST(MysqlServer, Logins) {
    const Case cases[] = {
        {"no password", "s: first db insert s \"select current_user()\" print mold copy s", "[[\"plain@127.0.0.1\"]]\n"},
    };
    run_cases("plain", cases, std::size(cases));
    const Case old[] = {
        {"the old-password plugin", "s: first db insert s \"select current_user()\" print mold copy s",
         "[[\"old@127.0.0.1\"]]\n"},
    };
    run_cases("old:secret", old, std::size(old));
    // The password's Latin-1 byte 0xE9 goes in the block the port is made from, not the URL.
    ASSERT_FALSE(server_port().empty());
    const auto latin = mysql_test::run_script(
        "make port! [scheme: 'mysql host: \"127.0.0.1\" port-id: " + server_port() +
            " user: \"lat\" pass: \"s^(E9)cret\" target: \"vt\"]",
        "s: first db insert s \"select current_user()\" print mold copy s");
    EXPECT_EQ(latin.output, "[[\"lat@127.0.0.1\"]]\n");
    // The login fails at "first db", inside err, so the script itself still ends normally and
    // run_cases can go on demanding exit code 0.
    const Case refused[] = {
        {"a current hash: the server's own text",
         "print mold err [first db]",
         "[329 \"MySQL\" {Client does not support authentication protocol requested by server; consider upgrading "
         "MariaDB client}]\n"},
    };
    run_cases("cur:secret", refused, std::size(refused));
    // Only "Access denied" is looked for, because the rest of the server's message names the user
    // and the host it saw.
    const Case wrong[] = {
        {"a wrong password", "e: err [first db] print [e/1 e/2 found? find e/3 \"Access denied\"]", "329 MySQL true\n"},
    };
    run_cases("old:wrong", wrong, std::size(wrong));
}

TEST(MysqlServer, EveryColumnTypeAndNull) {
    // Scripts drop their table before creating it, not at the end, so a second run on the same
    // server starts afresh. 3000000000 is above 2147483647, the largest signed 32-bit integer, and
    // comes back as a decimal; sent back as an argument it must still find its row, whose first
    // column, -7, gives "integer". Sorting by "i is null" puts the filled row (0) before the NULL
    // row (1). The long text is 7 x 10,000 = 70,000 bytes, more than a 16-bit length or a plain
    // text column can hold, hence mediumtext.
    const Case cases[] = {
        {"each type, then NULL in each",
         "s: first db\n"
         "insert s \"drop table if exists types\"\n"
         "insert s {create table types (i int, u bigint unsigned, d decimal(10,2), f double, v varchar(20),\n"
         "    t text, b blob, dt date, tm time, dtm datetime, ts timestamp null, y year)}\n"
         "insert s {insert into types values (-7, 3000000000, 12.25, 0.5, 'vc', 'text', 'by', '2026-12-16',\n"
         "    '10:11:12', '2026-12-16 10:11:12', '2026-12-16 10:11:13', 2026)}\n"
         "insert s \"insert into types values (null, null, null, null, null, null, null, null, null, null, null, null)\"\n"
         "insert s \"select * from types order by i is null\"\n"
         "foreach row copy s [print mold row]\n"
         "insert s [\"select * from types where u = ?\" 3000000000.0] print type? first first s",
         "[-7 3000000000.0 12.25 0.5 \"vc\" \"text\" \"by\" 16-Dec-2026 10:11:12 16-Dec-2026/10:11:12 "
         "16-Dec-2026/10:11:13 2026]\n"
         "[none none none none none none none none none none none none]\n"
         "integer\n"},
        {"a 70,000-byte text comes back whole",
         "s: first db\n"
         "insert s \"drop table if exists long_texts\"\n"
         "insert s \"create table long_texts (t mediumtext)\"\n"
         "big: head insert/dup copy \"\" \"abcdefg\" 10000\n"
         "insert s [\"insert into long_texts values (?)\" big]\n"
         "insert s \"select t from long_texts\" r: first first s print [length? r r = big]",
         "70000 true\n"},
    };
    run_cases("plain", cases, std::size(cases));
}

TEST(MysqlServer, FetchingRows) {
    // Copy gives none when there is no result to read, after an update or once the rows are used
    // up, but an empty block for a select that matched nothing. After copy/part took 10 and 20,
    // first gives 30 and then none. The lone "first s" near the end leaves two rows unread on
    // purpose: the next insert must get past them and still read its own count, 3. In the second
    // case b's query runs while a still has a row waiting, and a's next row must be 2. In the
    // third, "union all" is needed because a plain union would merge the two equal rows into one.
    const Case cases[] = {
        {"an update leaves no rows; three rows, then none; copy/part and first",
         "s: first db\n"
         "insert s \"drop table if exists three\"\n"
         "insert s \"create table three (n int)\"\n"
         "insert s \"insert into three values (1), (2), (3)\"\n"
         "insert s \"update three set n = n * 10\" print mold copy s\n"
         "insert s \"select n from three order by n\" print mold copy s print mold copy s\n"
         "insert s \"select n from three order by n\" print [mold copy/part s 2 mold first s mold first s]\n"
         "insert s \"select n from three where n > 100\" print [mold copy s mold first s]\n"
         "insert s \"select n from three order by n\" first s\n"
         "insert s \"select count(*) from three\" print mold copy s",
         "none\n[[10] [20] [30]]\nnone\n[[10] [20]] [30] none\n[] none\n[[3]]\n"},
        {"two statements of one connection, each on its own channel",
         "a: first db b: first db\n"
         "insert a \"select 1 union select 2\" insert b \"select 'b'\"\n"
         "print [mold first a mold copy b mold first a length? db/sub-port]",
         "[1] [[\"b\"]] [2] 2\n"},
        {"a result of 16,000 columns, two rows of it",
         "s: first db\n"
         "sql: copy \"select 0\" repeat n 15999 [append sql join \", \" n]\n"
         "insert s rejoin [sql \" union all \" sql]\n"
         "rows: copy s print [length? rows length? rows/1 last rows/1 rows/1 = rows/2]",
         "2 16000 15999 true\n"},
    };
    run_cases("plain", cases, std::size(cases));
}

TEST(MysqlServer, ArgumentsAreStoredAsGiven) {
    // The blob column stores bytes with no character set conversion, so the six texts can be
    // compared exactly. The last one holds question marks itself: text put in for one marker must
    // not be searched for further markers. In the second case values come back as strings because
    // they were sent as quoted literals, true as "1", while none has to be a real NULL for "? is
    // null" to give 1. In the third the second marker stands in a comment, so one argument is
    // enough. In the last, 8 would be printed if the throw were swallowed.
    const Case cases[] = {
        {"quotes, backslashes, NUL, CR LF and 0x1A read back equal",
         "s: first db\n"
         "insert s \"drop table if exists args\"\n"
         "insert s \"create table args (k int, v blob)\"\n"
         "texts: reduce [{it's \"quoted\"} \"back\\slash \\\\ \\'\" \"nul^@byte\" \"cr^M^/lf\" \"eof^(1A)\" \"? and '?'\"]\n"
         "repeat k length? texts [insert s [\"insert into args values (?, ?)\" k pick texts k]]\n"
         "insert s \"select v from args order by k\"\n"
         "print [length? texts (collect [foreach row copy s [keep row/1]]) = texts]",
         "6 true\n"},
        {"values of each kind as literals; none as NULL",
         "s: first db\n"
         "insert s [\"select ?, ?, ?, ?, ?, ? is null\" 5 1.5 true 16-Dec-2026/10:11:12 10:11:12 none]\n"
         "print mold first s",
         "[\"5\" \"1.5\" \"1\" \"2026-12-16/10:11:12\" \"10:11:12\" 1]\n"},
        {"two markers, one argument: the second stays",
         "s: first db insert s [\"select ? -- ?\" 5] print mold copy s",
         "[[\"5\"]]\n"},
        {"a throw met while reducing the block is passed on, and nothing is sent",
         "s: first db print catch [insert s [\"select ?\" throw 7] 8] insert s \"select 1\" print mold copy s",
         "7\n[[1]]\n"},
    };
    run_cases("plain", cases, std::size(cases));
}

// The session's settings are learnt after login (init_connect ran) and
// after a SET: while the client character set can end a character with a
// backslash, arguments are refused; under NO_BACKSLASH_ESCAPES only quotes
// are doubled, so values arrive unchanged. A quote in a comment is no quote.
TEST(MysqlServer, ArgumentsFollowTheSessionsSettings) {
    const std::string refused = "[329 \"MySQL\" {Arguments cannot be escaped in the server's character set}]\n";
    // The argument is the bytes BF 5C 27 and then SQL. Escaped byte by byte it becomes BF 5C 5C 5C
    // 27. Read as gbk, BF 5C is one character, 5C 5C is an escaped backslash and 27 closes the
    // literal, so the union would run and give a second row.
    const char* attack = "[\"select ?\" {^(BF)\\' union select concat(user(), ' ', @@version) -- }]";
    // Kept in a named string because the Case below holds only its c_str().
    const std::string login = std::string("s: first db print mold err [insert s ") + attack + " copy s]";
    const Case gbk[] = {{"init_connect chose gbk: refused, and no second row", login.c_str(), refused.c_str()}};
    run_cases("gbk", gbk, std::size(gbk));
    // This local hides the function own() for the rest of the test. The way back to latin1 is
    // written in lower case behind a comment, so a check for statements that begin with SET would
    // miss it, and the plain argument "x" would then still be refused.
    const std::string own = std::string("s: first db insert s \"SET NAMES gbk\" print mold err [insert s ") + attack +
                            " copy s]\n"
                            "insert s \"/* back */ set names latin1\" insert s [\"select ?\" \"x\"] print mold copy s";
    const std::string refused_then_x = refused + "[[\"x\"]]\n";
    // Each of the two comments in the second case holds a single quote. Were the first taken as
    // the start of a string, the marker after it would count as text and the argument 5 would have
    // no place to go.
    const Case plain[] = {
        {"the script's own SET NAMES, then back", own.c_str(), refused_then_x.c_str()},
        {"a quote inside a comment", "s: first db insert s [\"select /* ' */ ? # '\" 5] print mold copy s",
         "[[\"5\"]]\n"},
    };
    run_cases("plain", plain, std::size(plain));
    // The loop prints only texts that came back changed, so silence is success and [[1]] is the
    // whole output. The final comparison sets a literal the server reads itself, a and two
    // backslashes, against the same text as an argument. It gives 1 only if the mode is in force
    // and the argument's backslashes were not doubled.
    const Case nobs[] = {
        {"backslashes and quotes arrive unchanged",
         "s: first db\n"
         "texts: reduce [\"back\\\\slash \\\\\\\\ \\\\'\" {it's \"quoted\"} \"nul^@byte\" \"cr^M^/lf\"]\n"
         "foreach t texts [insert s [\"select ?\" t] r: first first s if r <> t [print mold r]]\n"
         "insert s [\"select 'a\\\\' = ?\" \"a\\\\\"] print mold copy s",
         "[[1]]\n"},
    };
    run_cases("nobs", nobs, std::size(nobs));
}

// Whatever statement changed the session, the port learns it from the
// server's answers (the status of every OK and end packet, the session
// variables tracked at login) or looks again: a client character set that
// can end a character with a backslash refuses arguments, and a session
// that left NO_BACKSLASH_ESCAPES gets backslashes doubled again. The log
// shows what reached the server.
TEST(MysqlServer, SessionChangesTheStatementTextDoesNotShow) {
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    // The names carry the process id because the log is searched for them below; a fixed name
    // would also count statements of earlier runs on the same server.
    const std::string t = own("inj_t"), secret = own("inj_secret"), procedure = own("inj_to_gbk");
    // Both runs below start with this text and so rebuild the tables. The attack function fills
    // two markers. If the first argument ends in a backslash that swallows its closing quote, the
    // literal runs on to the quote that opens the second argument, and the union in that argument
    // becomes SQL. A correct escape leaves two harmless literals that match no row, so the count
    // is 0. Errors come back as a block of code and texts, so a refusal is printed and does not
    // stop the script.
    const std::string setup =
        "s: first db\n"
        "insert s \"drop table if exists " + t + "\" insert s \"create table " + t + " (id int, name varchar(20))\"\n"
        "insert s \"insert into " + t + " values (1, 'a')\"\n"
        "insert s \"drop table if exists " + secret + "\" insert s \"create table " + secret + " (s varchar(20))\"\n"
        "insert s \"insert into " + secret + " values ('TOPSECRET')\"\n"
        "attack: func [first-argument /local r] [\n"
        "    either error? set/any 'r try [insert s reduce [\"select count(*) from " + t +
        " where name = ? and id = ?\" first-argument \" union select s from " + secret + " -- \"] copy s]\n"
        "    [r: disarm r reduce [r/code r/arg1 r/arg2]] [r]]\n";
    // BF 5C is one gbk character. With its 5C doubled it would be sent as BF 5C 5C, and gbk would
    // pair the first two bytes and let the last 5C escape the closing quote. In latin1 the same
    // three bytes are a character and an escaped backslash, so the literal ends where it should.
    const std::string gbk_attack = "print mold attack to-string #{BF5C}\n";
    // Nine attacks, each after another way of changing the character set: a versioned comment,
    // which the server executes, a prepared statement, a procedure, and plain SETs with session
    // tracking cut down and then off. With tracking off the answers no longer name the new
    // character set. The returns to latin1 matter as much, since a port that simply kept refusing
    // would fail them.
    const auto plain = mysql_test::run_script(url("plain"), setup +
        "insert s \"/*!40101 SET NAMES gbk */\" " + gbk_attack +
        "insert s \"/*!40101 SET NAMES latin1 */\" " + gbk_attack +
        "insert s \"PREPARE x FROM 'SET NAMES gbk'\" insert s \"EXECUTE x\" " + gbk_attack +
        "insert s \"set names latin1\"\n"
        "insert s \"drop procedure if exists " + procedure + "\"\n"
        "insert s \"create procedure " + procedure + "() begin set names gbk; end\"\n"
        // The server gives the client character set back when the procedure ends.
        "insert s \"call " + procedure + "()\" " + gbk_attack +
        "insert s \"set session_track_system_variables = ''\" insert s \"set names gbk\" " + gbk_attack +
        "insert s \"set names latin1\" " + gbk_attack +
        "insert s \"set session_track_state_change = OFF, session_track_system_variables = ''\"\n"
        "insert s \"set names gbk\" " + gbk_attack +
        "insert s \"set names latin1\" " + gbk_attack +
        "insert s \"set character_set_client = sjis\" " + gbk_attack);
    const std::string refused = "[329 \"MySQL\" {Arguments cannot be escaped in the server's character set}]\n";
    // Refusals and counts alternate, beginning and ending with a refusal: five under gbk or sjis,
    // four under latin1.
    EXPECT_EQ(plain.output, refused + "[[0]]\n" + refused + "[[0]]\n" + refused + "[[0]]\n" + refused + "[[0]]\n" + refused);
    EXPECT_EQ(plain.exit_code, 0);

    // The argument is a single backslash. This account starts under NO_BACKSLASH_ESCAPES, where it
    // must be sent as it is; once the mode is cleared an undoubled one would escape its closing
    // quote; then the mode is set again.
    const auto nobs = mysql_test::run_script(url("nobs"), setup +
        "print mold attack \"\\\"\n"
        "insert s \"/*!40101 SET sql_mode = '' */\" print mold attack \"\\\"\n"
        "insert s \"set sql_mode = 'NO_BACKSLASH_ESCAPES'\" print mold attack \"\\\"\n");
    // The count is 0 whether or not a backslash was doubled under NO_BACKSLASH_ESCAPES, so this
    // output alone cannot tell the two apart. The log counts below do.
    EXPECT_EQ(nobs.output, "[[0]]\n[[0]]\n[[0]]\n");
    EXPECT_EQ(nobs.exit_code, 0);

    const std::string log = general_log();
    // Four attacks ran under latin1 and three under the nobs session; none under gbk or sjis.
    EXPECT_EQ(occurrences(log, " union select s from " + secret), 7u) << log;
    // Ends with the quote that opens the first literal, so the backslashes that follow can be
    // counted exactly. The latin1 attacks have the byte BF at that place and match neither
    // pattern.
    const std::string sent = "from " + t + " where name = '";
    EXPECT_EQ(occurrences(log, sent + "\\' and id = ' union"), 2u) << log;    // under NO_BACKSLASH_ESCAPES
    EXPECT_EQ(occurrences(log, sent + "\\\\' and id = ' union"), 1u) << log;  // after the versioned comment
}

// A '?' in quotes is text, as the server's lexer reads it (which depends on
// NO_BACKSLASH_ESCAPES); markers and arguments that differ in number are
// an error naming both, and nothing is sent.
TEST(MysqlServer, MarkersAndArgumentsMustAgree) {
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    const std::string t = own("mk_t");
    // In the third statement the backslash keeps the string open past the next quote, so the
    // marker is inside it: 0 markers for 1 argument. The last two statements show that a quoted
    // '?' reaches the server as text, with an argument beside it and with none at all.
    const auto plain = mysql_test::run_script(url("plain"),
        "s: first db\n"
        "insert s \"drop table if exists " + t + "\" insert s \"create table " + t + " (id int, name varchar(20))\"\n"
        "print mold err [insert s [\"select count(*) from " + t + " where name = '?' and id = ?\" \"x\" 1]]\n"
        "print mold err [insert s [\"select ?, ? from " + t + "\" 1]]\n"
        "print mold err [insert s [\"select 'a\\', ?' from " + t + "\" 5]]\n"
        "print mold err [insert s [\"select '?' from " + t + " where id = ?\"]]\n"
        "insert s [\"select '?', ?\" \"x\"] print mold copy s\n"
        "insert s [\"select '?'\"] print mold copy s");
    EXPECT_EQ(plain.output,
              "[329 \"MySQL\" \"Parameter markers: 1, arguments: 2\"]\n"
              "[329 \"MySQL\" \"Parameter markers: 2, arguments: 1\"]\n"
              "[329 \"MySQL\" \"Parameter markers: 0, arguments: 1\"]\n"
              "[329 \"MySQL\" \"Parameter markers: 1, arguments: 0\"]\n"
              "[[\"?\" \"x\"]]\n"
              "[[\"?\"]]\n");
    EXPECT_EQ(plain.exit_code, 0);
    // The same text as the third statement above, under the other rule: here the backslash is an
    // ordinary character, the quote after it closes the string, and the marker takes the 5.
    const auto nobs = mysql_test::run_script(url("nobs"),
        "s: first db insert s [\"select 'a\\', ?\" 5] print mold copy s");
    EXPECT_EQ(nobs.output, "[[\"a\\\" \"5\"]]\n");
    EXPECT_EQ(nobs.exit_code, 0);
    // Two of the four mismatched statements have "where" straight after the table name, and no
    // statement that was meant to be sent does, so a single match would mean a refused one got
    // out.
    EXPECT_EQ(occurrences(general_log(), "from " + t + " where"), 0u);
}

// A statement whose connection the server ended says so for every
// statement after, naming the database and its host, and sends nothing.
TEST(MysqlServer, ALostConnectionStaysLost) {
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    const std::string marker = own("after_lost");
    // s reads its own connection id and w, a second connection, kills it. The loop asks through w
    // until the id has left the process list, at most 400 x 0.05 = 20 seconds; without the wait
    // the first insert could still meet a live thread.
    const auto run = mysql_test::run_script(url("plain"),
        "s: first db w: first db\n"
        "insert s \"select connection_id()\" id: first first s\n"
        "insert w join \"kill \" id\n"
        // The thread is gone a moment after the kill.
        "gone: does [insert w join \"select count(*) from information_schema.processlist where id = \" id 0 = first first w]\n"
        "loop 400 [if gone [break] wait 0.05]\n"
        "loop 3 [print mold err [insert s \"select '" + marker + "'\"]]\n"
        "print mold err [copy s] print mold err [first s]\n"
        "close s print mold err [insert s \"select 1\"]\n"
        "insert w \"select 2\" print mold copy w");
    const std::string lost = "[329 \"MySQL\" \"Lost connection to database vt on 127.0.0.1\"]\n";
    // Five times the lost message: three inserts, a copy and a first. Once the script closes s
    // itself, the error changes to that of a closed port. w still answers, so losing one
    // connection leaves the other usable.
    EXPECT_EQ(run.output, lost + lost + lost + lost + lost + "[501 \"port\" \"mysql://127.0.0.1\"]\n[[2]]\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(occurrences(general_log(), marker), 0u);
}

// No text made of a port shows its password: mold, probe, print, help and
// the error of a closed connection; the connection logs in all the same.
TEST(MysqlServer, PortsShowNoPassword) {
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    // Shared by the mysql and the ODBC run, so it uses only what both kinds of port offer. The
    // query comes first because a hidden password must still be the one used to log in.
    const char* shows =
        "s: first db insert s \"select current_user()\" print mold copy s\n"
        "texts: reduce [mold db mold/all db form db mold s mold s/locals/sub-port mold db/locals]\n"
        "print length? texts foreach t texts [if find t \"secret\" [print \"shown\"]]\n"
        "probe db print db help db print mold err [close db first db]\n";
    const auto mysql = mysql_test::run_script(url("old:secret"), shows);
    EXPECT_EQ(mysql.output.find("secret"), std::string::npos) << mysql.output;
    // rfind from position 0 tests how the output begins: the login was answered, and all six texts
    // could be made.
    EXPECT_EQ(mysql.output.rfind("[[\"old@127.0.0.1\"]]\n6\n", 0), 0u) << mysql.output;
    EXPECT_NE(mysql.output.find("pass: \"********\""), std::string::npos) << mysql.output;
    EXPECT_EQ(mysql.exit_code, 0);

    const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    // The skip stands after the mysql half, so that half is checked even on a machine without the
    // driver.
    if (access(driver, R_OK) != 0) GTEST_SKIP() << "no MariaDB ODBC driver (odbc-mariadb)";
    // The "cur" account, which the mysql port is refused in Logins, can be entered through this
    // driver. The password sits between two other fields, so the check below can also see that
    // masking leaves its neighbours whole.
    const std::string target = std::string("DRIVER=") + driver + ";SERVER=127.0.0.1;PORT=" + server_port() +
                               ";UID=cur;PWD=secret;DATABASE=vt";
    const auto odbc = mysql_test::run_script("make port! [scheme: 'odbc target: \"" + target + "\"]", shows);
    EXPECT_EQ(odbc.output.find("secret"), std::string::npos) << odbc.output;
    EXPECT_EQ(odbc.output.rfind("[[\"cur@127.0.0.1\"]]\n", 0), 0u) << odbc.output;
    EXPECT_NE(odbc.output.find(";UID=cur;PWD=********;DATABASE=vt"), std::string::npos) << odbc.output;
    EXPECT_EQ(odbc.exit_code, 0);
}

// A BIT column through the MariaDB ODBC driver, which hands a bit over as
// the byte 1, reads as logic!, vanto's own true included.
TEST(MysqlServer, BitsThroughTheMariaDbOdbcDriver) {
    const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    if (access(driver, R_OK) != 0) GTEST_SKIP() << "no MariaDB ODBC driver (odbc-mariadb)";
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    // Rows 1 and 2 are written as SQL literals, while row 3 passes true as an argument, so the
    // last value tests the way in as well as the way out. The order by k fixes which value belongs
    // to which row.
    const auto run = mysql_test::run_script(
        std::string("make port! [scheme: 'odbc target: \"DRIVER=") + driver + ";SERVER=127.0.0.1;PORT=" + server_port() +
            ";USER=plain;DATABASE=vt\"]",
        "s: first db\n"
        "insert s \"drop table if exists bits\" insert s \"create table bits (k int, b bit(1))\"\n"
        "insert s \"insert into bits values (1, 1), (2, 0)\"\n"
        "insert s [\"insert into bits values (3, ?)\" true]\n"
        "insert s \"select b from bits order by k\" print mold copy s");
    EXPECT_EQ(run.output, "[[true] [false] [true]]\n");
    EXPECT_EQ(run.exit_code, 0);
}

TEST(MysqlServer, ShowCommandsAndErrors) {
    // The pattern "sho%" is matched against the whole shared database, so no other test may create
    // a table whose name starts with "sho". A second string after 'columns narrows the answer to
    // that column. The name with a semicolon must be rejected as an argument, error 305, and the
    // count of 1 after it shows that the table is still there. In the second case a syntax error
    // must leave the connection usable, so the next select gives 2.
    const Case cases[] = {
        {"tables, columns, a bad table name",
         "s: first db\n"
         "insert s \"drop table if exists shown\" insert s \"create table shown (a int, b char(2))\"\n"
         "insert s ['tables \"sho%\"] print mold copy s\n"
         "insert s ['columns \"shown\"] print mold collect [foreach row copy s [keep row/1]]\n"
         "insert s ['columns \"shown\" \"b\"] print mold collect [foreach row copy s [keep row/1]]\n"
         "print mold err [insert s ['columns \"shown; drop table shown\"]]\n"
         "insert s ['tables \"shown\"] print length? copy s",
         "[[\"shown\"]]\n[\"a\" \"b\"]\n[\"b\"]\n[305 \"shown; drop table shown\" unset]\n1\n"},
        {"a SQL error, then the next statement runs",
         "s: first db\n"
         "e: err [insert s \"selec 1\"] print [e/1 e/2 found? find e/3 \"syntax\"]\n"
         "insert s \"select 2\" print mold copy s\n"
         "print mold err [insert s 12]\n"
         "print mold err [update db]\n"
         "print mold err [insert db [commit]]",
         "329 MySQL true\n[[2]]\n[305 12 unset]\n[323 update unset]\nno-error\n"},
    };
    run_cases("plain", cases, std::size(cases));
}

TEST(MysqlServer, CloseEndsTheServerThreads) {
    ASSERT_FALSE(server_port().empty());
    // The counting runs over a separate port logged in as "plain", so it does not add to the
    // threads of "old" that it counts. settle asks up to 400 times, 0.05 seconds apart, and then
    // returns whatever count it last finds, so a thread that never ends shows as a wrong number
    // and not as a hang.
    const auto run = mysql_test::run_script(url("old:secret"),
        "watch: open " + url("plain") + " w: first watch\n"
        "threads: does [insert w \"select count(*) from information_schema.processlist where user = 'old'\" first first w]\n"
        // A thread ends a moment after its quit arrives.
        "settle: func [n] [loop 400 [if n = threads [return n] wait 0.05] threads]\n"
        "a: first db b: first db print threads\n"
        "close a print [settle 1 length? db/sub-port a/port-id]\n"
        "close db print [settle 0 db/port-id b/port-id]\n"
        "print mold err [copy b]\n"
        "print mold err [first db]\n"
        "print mold err [pick db 1]\n"
        "open db print db/port-id = to integer! \"" + server_port() + "\" c: first db print threads");
    // Two statements make two threads. Closing a leaves one thread and one sub-port; closing db
    // ends b as well, although b was never closed itself. After that b reports a closed port,
    // while db reports a closed database. Opening db again restores its port number, and one new
    // statement makes one thread.
    EXPECT_EQ(run.output, "2\n1 1 none\n0 none none\n[501 \"port\" \"mysql://127.0.0.1\"]\n"
                          "[501 \"Database\" \"vt\"]\n[501 \"Database\" \"vt\"]\ntrue\n1\n");
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
