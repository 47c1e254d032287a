// The mysql port against a scripted server (tests/peers/fake_mysql.py)
// for what real servers never send: old greetings, login answers, broken
// result headers, odd values, a row split over packets, a cut connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/mysql_test_run.h"
#include "support/peer.h"

namespace {

// Runs scripts through the mysql port against a scripted peer, whose arguments and the query text
// choose what it answers, and compares the printed output with the exact text expected. Each test,
// or each case of a table, starts its own peer, checks that it is ready, builds a URL from its
// port and gives that to run_script. The peer's output is the second witness: it shows the login
// packet in hex and the farewell, neither of which the script can print.
struct Fake {
    test_support::Peer peer;
    explicit Fake(const std::vector<std::string>& args) : peer("fake_mysql.py", args) {}
    std::string url(const std::string& login = "u:secret@") const {
        return "mysql://" + login + "127.0.0.1:" + std::to_string(peer.port()) + "/db";
    }
};

TEST(MysqlFake, LoginPacketAndResults) {
    Fake fake({});
    ASSERT_TRUE(fake.peer.ready()) << fake.peer.output();
    // The queries share one statement port and run in order, so each also shows that the one
    // before left the channel in step: "one" still yields 3 rows after "rowerror" failed. The
    // "big" value has 0xFFFFFF + 100 = 16777315 bytes, more than one packet holds, so its length
    // and last byte show that the pieces were joined.
    const auto run = mysql_test::run_script(fake.url(),
        "s: first db\n"
        "insert s \"one\" print mold copy s print mold copy s\n"
        "insert s \"one\" print [mold copy/part s 2 mold first s mold first s s/state/fpos]\n"
        "insert s \"ok\" print mold copy s\n"
        "insert s \"lc254\" print mold copy s\n"
        "insert s \"rowerror\" print mold err [copy s]\n"
        "insert s \"one\" print length? copy s\n"
        "insert s \"timestamps\" print mold first s\n"
        "insert s \"big\" r: first first s print [length? r to integer! pick r 257 last r]\n"
        "close db print [db/port-id s/port-id]");
    // Once the rows are used up, a further copy gives none, not an empty block. Taking 2 rows and
    // then 1 leaves s/state/fpos at 3, and the read past the end does not move it.
    EXPECT_EQ(run.output,
              "[[1] [2] [3]]\nnone\n"
              "[[1] [2]] [3] none 3\n"
              "none\n"
              "[[\"hello\"]]\n"
              "[329 \"MySQL\" \"Query execution was interrupted\"]\n"
              "3\n"
              "[16-Dec-2026/10:11:12 16-Dec-2026/10:11:12 16-Dec-2026 16-Dec-2026 none none]\n"
              "16777315 0 x\n"
              "none none\n");
    EXPECT_EQ(run.exit_code, 0);
    // Flags 11, the Part's 3-byte number (1 + 6 + 11), the user, the
    // scramble of "secret" with the salt, the database.
    EXPECT_NE(fake.peer.output().find("login 0b0012000075004040464551504347006462" "00"), std::string::npos)
        << fake.peer.output();
    EXPECT_NE(fake.peer.output().find("quit"), std::string::npos) << fake.peer.output();
}

TEST(MysqlFake, ProtocolViolationsAreReported) {
    Fake fake({});
    ASSERT_TRUE(fake.peer.ready()) << fake.peer.output();
    // A fresh statement for each: after a violation the channel is out of step.
    const auto run = mysql_test::run_script(fake.url(),
        "foreach q [\"zero\" \"few\" \"many\" \"endheader\" \"longrow\" \"cut\"] [\n"
        "    s: first db print mold err [insert s q copy s]\n"
        "]\n"
        "s: first db print mold err [insert s \"nothing\"]\n");
    EXPECT_EQ(run.output,
              "[329 \"MySQL\" \"Packet length error\"]\n"
              "[329 \"MySQL\" \"Too few column specs\"]\n"
              "[329 \"MySQL\" \"Too many column specs\"]\n"
              "[329 \"MySQL\" \"Bad response\"]\n"
              "[329 \"MySQL\" \"Packet length error\"]\n"
              "[329 \"MySQL\" \"Lost connection to database db on 127.0.0.1\"]\n"
              "[329 \"MySQL\" \"Unknown query nothing\"]\n");
    EXPECT_EQ(run.exit_code, 0);
}

TEST(MysqlFake, NoArgumentsWhereABackslashCanEndACharacter) {
    Fake fake({"--charset", "28"});
    ASSERT_TRUE(fake.peer.ready()) << fake.peer.output();
    const auto run = mysql_test::run_script(fake.url(),
        "s: first db\n"
        "print mold err [insert s [\"one\" 5]]\n"
        "print mold err [insert s ['tables \"o%\"]]\n"
        "insert s [\"one\"] print length? copy s");
    // The refusal does not depend on the argument: the integer 5 is turned down like the text
    // pattern. A block with a query and no arguments needs no escaping and still returns its 3
    // rows.
    const std::string refused = "[329 \"MySQL\" {Arguments cannot be escaped in the server's character set}]\n";
    EXPECT_EQ(run.output, refused + refused + "3\n");
    EXPECT_EQ(run.exit_code, 0);
}

TEST(MysqlFake, GreetingsAndLoginAnswers) {
    // Without a password the length number in the login packet is 1 + 0 + 11 = 12, hence 0c0000 in
    // the last case. After it come "u" with its NUL, a lone NUL where the scramble would stand,
    // and "db" with its NUL.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* login;
        const char* expected;
        const char* sent;  // the start of the login packet, or null
    } cases[] = {
        {"protocol 9 logs in", {"--greeting", "proto9"}, "u:secret@", "[[1] [2] [3]]\n", "login feff"},
        {"protocol 8", {"--greeting", "proto8"}, "u:secret@", "[329 \"MySQL\" \"Bad handshake\"]\n", nullptr},
        {"a short greeting", {"--greeting", "short"}, "u:secret@", "[329 \"MySQL\" \"Bad handshake\"]\n", nullptr},
        {"a one-byte 0xFE answer: the scramble again", {"--auth", "switch"}, "u:secret@", "[[1] [2] [3]]\n", nullptr},
        {"0xFE naming the old plugin", {"--auth", "plugin"}, "u:secret@", "[[1] [2] [3]]\n", nullptr},
        {"the old plugin, a wrong password", {"--auth", "plugin"}, "u:wrong@",
         "[329 \"MySQL\" \"Access denied by the fake\"]\n", nullptr},
        {"another plugin", {"--auth", "other"}, "u:secret@", "[329 \"MySQL\" \"Bad handshake\"]\n", nullptr},
        {"no password: the NUL alone", {}, "u@", "[[1] [2] [3]]\n", "login 0b000c0000750000646200"},
    };
    for (const auto& c : cases) {
        Fake fake(c.args);
        ASSERT_TRUE(fake.peer.ready()) << fake.peer.output();
        // The try spans opening, query and copy, so a refused login is printed as its three error
        // fields whichever step raises it, and the exit code stays 0.
        const auto run = mysql_test::run_script(fake.url(c.login), "r: try [s: first db insert s \"one\" copy s]\n"
                                                "print mold either error? r [r: disarm r reduce [r/code r/arg1 r/arg2]] [r]");
        EXPECT_EQ(run.output, c.expected) << c.name;
        EXPECT_EQ(run.exit_code, 0) << c.name;
        if (c.sent) {
            EXPECT_NE(fake.peer.output().find(c.sent), std::string::npos) << c.name << fake.peer.output();
        }
    }
}

}  // namespace
