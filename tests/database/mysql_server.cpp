// The mysql port against MariaDB, started by the ctest fixture
// (tests/support/mariadb_fixture.sh) with its database `vt` and accounts:
// the logins, every column type, fetching, arguments and their escapes, the
// show commands, server errors and closing. Each test has tables of its own,
// so the tests may run side by side on one server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "database/mysql_test_run.h"

namespace {

std::string server_port() {
    std::ifstream state(MARIADB_STATE);
    std::string port;
    std::getline(state, port);
    return port;
}

std::string url(const std::string& login) { return "mysql://" + login + "@127.0.0.1:" + server_port() + "/vt"; }

struct Case {
    const char* name;
    const char* body;
    const char* expected;
};

void run_cases(const std::string& login, const Case* cases, size_t n) {
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
    for (size_t i = 0; i < n; i++) {
        const auto run = mysql_test::run_script(url(login), cases[i].body);
        EXPECT_EQ(run.output, cases[i].expected) << cases[i].name;
        EXPECT_EQ(run.exit_code, 0) << cases[i].name;
    }
}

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
    const Case refused[] = {
        {"a current hash: the server's own text",
         "print mold err [first db]",
         "[329 \"MySQL\" {Client does not support authentication protocol requested by server; consider upgrading "
         "MariaDB client}]\n"},
    };
    run_cases("cur:secret", refused, std::size(refused));
    const Case wrong[] = {
        {"a wrong password", "e: err [first db] print [e/1 e/2 found? find e/3 \"Access denied\"]", "329 MySQL true\n"},
    };
    run_cases("old:wrong", wrong, std::size(wrong));
}

TEST(MysqlServer, EveryColumnTypeAndNull) {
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
    const char* attack = "[\"select ?\" {^(BF)\\' union select concat(user(), ' ', @@version) -- }]";
    const std::string login = std::string("s: first db print mold err [insert s ") + attack + " copy s]";
    const Case gbk[] = {{"init_connect chose gbk: refused, and no second row", login.c_str(), refused.c_str()}};
    run_cases("gbk", gbk, std::size(gbk));
    const std::string own = std::string("s: first db insert s \"SET NAMES gbk\" print mold err [insert s ") + attack +
                            " copy s]\n"
                            "insert s \"/* back */ set names latin1\" insert s [\"select ?\" \"x\"] print mold copy s";
    const std::string refused_then_x = refused + "[[\"x\"]]\n";
    const Case plain[] = {
        {"the script's own SET NAMES, then back", own.c_str(), refused_then_x.c_str()},
        {"a quote inside a comment", "s: first db insert s [\"select /* ' */ ? # '\" 5] print mold copy s",
         "[[\"5\"]]\n"},
    };
    run_cases("plain", plain, std::size(plain));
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

// A BIT column through the MariaDB ODBC driver, which hands a bit over as
// the byte 1, reads as logic!, vanto's own true included.
TEST(MysqlServer, BitsThroughTheMariaDbOdbcDriver) {
    const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    if (access(driver, R_OK) != 0) GTEST_SKIP() << "no MariaDB ODBC driver (odbc-mariadb)";
    ASSERT_FALSE(server_port().empty()) << "no MariaDB: the fixture did not start";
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
    EXPECT_EQ(run.output, "2\n1 1 none\n0 none none\n[501 \"port\" \"mysql://127.0.0.1\"]\n"
                          "[501 \"Database\" \"vt\"]\n[501 \"Database\" \"vt\"]\ntrue\n1\n");
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
