// The security policy as the command line and a person at a terminal set it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "support/tmux_session.h"
#include "support/vanto_process.h"

namespace {

using test_support::TmuxSession;
using test_support::VantoProcess;

// Checks which security level the program starts with, what it does when a script lowers that
// level, and how a person's answers change it. VantoProcess runs have nobody to answer, so a
// question there ends the program with code 20. TmuxSession runs type keys into a real terminal:
// pass_start_up must first reach the prompt, and wait_for_question must see the question before an
// answer key is sent, or the key would land in the wrong place. A person who quits at a question
// ends the program with code 22.
struct QueryCase {
    const char* name;
    std::vector<std::string> options;
    const char* expected;
};

TEST(CliSecure, TheCommandLineAndTheStartUpSetThePolicy) {
    const std::string home = testing::TempDir() + "vanto_home_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    const QueryCase cases[] = {
        // The graphical edition's: the home directory read, the Lumo root and the home directory all.
        {"no options: the start-up's default", {}, "[net allow library ask shell ask registry ask file ask %"},
        {"-s allows everything", {"-s"}, "[net allow library allow shell allow registry allow file allow]"},
        {"--secure sets all but the registry", {"--secure", "throw"},
         "[net throw library throw shell throw registry allow file throw]"},
    };
    for (const QueryCase& c : cases) {
        std::vector<std::string> args = c.options;
        // The case's own options come first, then the command that prints the policy in force.
        for (const char* a : {"-qw", "--do", "print mold secure 'query"}) args.push_back(a);
        VantoProcess p(args, "", {"HOME=" + home});
        EXPECT_EQ(p.wait(), 0) << c.name;
        std::string expected = c.expected;
        // The default policy names the home directory, known only at run time, so the table holds
        // just its beginning. With a home of /tmp/h, the text ending in "file ask %" goes on as
        // "/tmp/h [allow read ask write ask execute]", followed by the two allow rules.
        if (c.options.empty())
            expected += home + " [allow read ask write ask execute] %" + home + "/.local/share/vanto allow %" + home + " allow]";
        EXPECT_EQ(p.output(), expected + "\n") << c.name;
    }
    rmdir(home.c_str());
}

// With nobody to ask, a lowering is refused by ending the program.
TEST(CliSecure, LoweringWithoutAConsoleEndsTheProgram) {
    VantoProcess no_window({"-qw", "--do", "secure 'allow print {lowered}"}, "");
    EXPECT_EQ(no_window.wait(), 20);
    EXPECT_EQ(no_window.output(), "VANTO - Security Violation\n");

    // Here the console reads its lines from a pipe. The program must end at the first one, so the
    // second is not run. The output is searched and not compared whole, since a console may print
    // more than the message.
    VantoProcess piped({"-q"}, "secure 'allow\nprint {lowered}\n");
    EXPECT_EQ(piped.wait(), 20);
    EXPECT_EQ(piped.output().find("lowered"), std::string::npos) << piped.output();
    EXPECT_NE(piped.output().find("VANTO - Security Violation"), std::string::npos) << piped.output();

    const std::string outside = testing::TempDir() + "vanto_outside_" + std::to_string(getpid());
    // A home that does not exist keeps the target outside any folder the default policy allows.
    // The access check below proves that the refusal came before the file was created.
    VantoProcess write({"-qw", "--do", "write %" + outside + " {x} print {written}"}, "",
                       {"HOME=/nonexistent/vanto-home"});
    EXPECT_EQ(write.wait(), 20) << "the default policy asks before writing outside home";
    EXPECT_EQ(write.output(), "VANTO - Security Violation\n");
    EXPECT_NE(access(outside.c_str(), F_OK), 0) << "the file was written";

    VantoProcess stricter({"-qw", "--do", "secure 'throw print {stricter}"}, "");
    EXPECT_EQ(stricter.wait(), 0) << "making the policy stricter asks nobody";
    EXPECT_EQ(stricter.output(), "stricter\n");
}

// A rule for a link inside an allowed folder is a lowering when the link
// leads out of it: with nobody to ask, the program ends before reading there.
TEST(CliSecure, ARuleForALinkOutOfTheAllowedFolderIsALowering) {
    const std::string top = testing::TempDir() + "vanto_link_rule_" + std::to_string(getpid());
    mkdir(top.c_str(), 0700);
    mkdir((top + "/sb").c_str(), 0700);
    mkdir((top + "/sb/sub").c_str(), 0700);
    mkdir((top + "/outside").c_str(), 0700);
    std::ofstream(top + "/outside/secret.txt") << "secret";
    std::ofstream(top + "/sb/sub/note.txt") << "note";
    // A relative link target is resolved from the link's own folder, so sb/dirlink leads to
    // top/outside and not to a folder within sb.
    symlink("../outside", (top + "/sb/dirlink").c_str());
    const std::string sb = "%" + top + "/sb";
    // The runs below start with -s, which allows everything, so this first rule only tightens the
    // policy and asks nobody. What follows is then measured against a policy that allows sb alone.
    const std::string allow_sb = "secure [file throw " + sb + " allow] ";

    VantoProcess inside({"-qw", "-s", "--do",
                         allow_sb + "secure [file throw " + sb + " allow " + sb + "/sub allow] print read " + sb +
                             "/sub/note.txt"},
                        "");
    EXPECT_EQ(inside.wait(), 0) << "a rule for a real folder inside asks nobody";
    EXPECT_EQ(inside.output(), "note\n");

    // Without a rule of its own the link is simply refused: try catches error 514 and the program
    // ends normally. That sets this run apart from the next one, where the rule itself is the
    // lowering.
    VantoProcess refused({"-qw", "-s", "--do", allow_sb + "print get in disarm try [read " + sb + "/dirlink/secret.txt] 'code"}, "");
    EXPECT_EQ(refused.wait(), 0);
    EXPECT_EQ(refused.output(), "514\n") << "the link leads out of the allowed folder";

    VantoProcess link({"-qw", "-s", "--do",
                       allow_sb + "secure [file throw " + sb + " allow " + sb + "/dirlink allow] print read " + sb +
                           "/dirlink/secret.txt"},
                      "");
    EXPECT_EQ(link.wait(), 20);
    EXPECT_EQ(link.output(), "VANTO - Security Violation\n");

    unlink((top + "/sb/dirlink").c_str());
    std::remove((top + "/outside/secret.txt").c_str());
    std::remove((top + "/sb/sub/note.txt").c_str());
    // rmdir removes empty directories only, so the link and the files go first and sb/sub goes
    // before sb. The empty string stands for the top directory, which comes last.
    for (const char* d : {"/sb/sub", "/sb", "/outside", ""}) rmdir((top + d).c_str());
}

// The CGI form of the usage text: the script the command line names is read
// before the command line's levels take hold; they hold for everything the
// script does, and each refusal names its target.
TEST(CliSecure, TheCommandLineScriptRunsUnderThrow) {
    const std::string dir = testing::TempDir() + "vanto_cgi_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::string secret = dir + "/secret.txt";
    std::ofstream(secret) << "secret";
    // The script tries two reads. The first is caught and prints the name of its target, the
    // script's own path, which shows that having been loaded gives no right to read it again. The
    // second is not caught and ends the run with code 1 before the last print.
    std::ofstream(dir + "/cgi.vt") << "VANTO [Title: \"cgi\"]\n"
                                      "print \"Content-Type: text/plain^/\"\n"
                                      "print system/script/args\n"
                                      "print get in disarm try [read system/options/script] 'arg1\n"
                                      "read %" << secret << "\n"
                                      "print \"not reached\"\n";
    VantoProcess p({"--cgi", "--secure", "throw", "--script", dir + "/cgi.vt", "debug: true"}, "", {"HOME=" + dir});
    EXPECT_EQ(p.wait(), 1) << p.output();
    // rfind with position 0 tests for a beginning, so whatever the error report adds after its
    // first line is left open.
    EXPECT_EQ(p.output().rfind("Content-Type: text/plain\n\ndebug: true\n" + dir + "/cgi.vt\n"
                               "** Access Error: VANTO - Security Violation: " + secret + "\n",
                               0),
              0u)
        << p.output();
    std::remove((dir + "/cgi.vt").c_str());
    std::remove(secret.c_str());
    rmdir(dir.c_str());
}

// A terminal running `vanto +s -q` (files and the network ask) with a home
// of its own holding one file to read.
struct AskingTerminal {
    // The name holds only the process id, so two of these terminals alive at once would share a
    // home. The tests keep one at a time.
    std::string home = testing::TempDir() + "vanto_ask_" + std::to_string(getpid());
    std::unique_ptr<TmuxSession> term;
    AskingTerminal() {
        mkdir(home.c_str(), 0700);
        std::ofstream(home + "/note.txt") << "hello";
        term = std::make_unique<TmuxSession>("HOME=" + home + " " + VANTO_BINARY + " +s -q");
    }
    ~AskingTerminal() {
        // Members are destroyed after the destructor's body, so the session is dropped by hand
        // here, before the home it runs in is removed.
        term.reset();
        std::remove((home + "/note.txt").c_str());
        rmdir(home.c_str());
    }
    void enter(const std::string& line) {
        term->type(line);
        term->key("Enter");
    }
};

// Any question the start-up asks under +s is answered yes until the prompt shows.
bool pass_start_up(TmuxSession& term) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::string last = term.last_line();
        if (last == ">>") return true;
        // The length is tested first because size() - 7 would wrap round on a shorter line, and
        // compare throws when its position lies past the end.
        if (last.size() >= 7 && last.compare(last.size() - 7, 7, "[Q]uit?") == 0) term.type("y");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until a question is open: the screen's last line asks for the answer.
bool wait_for_question(TmuxSession& term) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::string last = term.last_line();
        if (last == "[Y]es [A]llow all [N]o [Q]uit?") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The field after is the text awaited once the key is sent. For allow all it is the answer to a
// further command, as that choice shows only in the policy.
struct ReadCase {
    const char* name;
    const char* key;
    const char* after;
};

TEST(CliSecure, APersonAnswersAFileReadAtTheTerminal) {
    const ReadCase cases[] = {
        {"yes reads", "y", "== \"hello\""},
        {"no raises the security error", "n", "** Access Error: VANTO - Security Violation"},
        {"allow all lets everything pass", "a", "[net allow library allow shell allow registry allow file allow]"},
        {"quit ends the program with 22", "q", "EXIT=22"},
    };
    for (const ReadCase& c : cases) {
        // Each case needs a new terminal, since allow all changes the policy for the rest of the
        // session and quit ends it.
        AskingTerminal t;
        ASSERT_TRUE(pass_start_up(*t.term)) << t.term->screen();
        t.enter("read %" + t.home + "/note.txt");
        ASSERT_TRUE(wait_for_question(*t.term)) << c.name << "\n" << t.term->screen();
        EXPECT_NE(t.term->screen().find("Script requests permission to open a port for read only on: " + t.home +
                                        "/note.txt"),
                  std::string::npos)
            << t.term->screen();
        t.term->type(c.key);
        // The question was about one file, yet the answer lifts the network from ask to allow as
        // well.
        if (std::string(c.key) == "a") t.enter("secure 'query");
        EXPECT_TRUE(t.term->wait_for(c.after)) << c.name << "\n" << t.term->screen();
        if (std::string(c.key) == "q") {
            EXPECT_EQ(t.term->screen().find("Violation"), std::string::npos) << t.term->screen();
        }
    }
}

TEST(CliSecure, ControlBytesOfTheTargetShowEscaped) {
    AskingTerminal t;
    ASSERT_TRUE(pass_start_up(*t.term)) << t.term->screen();
    // Sent raw, these bytes would be the terminal's clear-screen sequence and wipe out the
    // question. The slash in the text searched for comes from the full path in the question, so
    // the echo of the typed line, which has a brace before the x, cannot satisfy the check.
    t.enter("read to-file {x^(1B)[2Jy}");
    ASSERT_TRUE(wait_for_question(*t.term)) << t.term->screen();
    EXPECT_NE(t.term->screen().find("/x^(1B)[2Jy"), std::string::npos) << t.term->screen();
    t.term->type("n");
    EXPECT_TRUE(t.term->wait_for("Security Violation")) << t.term->screen();
}

TEST(CliSecure, PlusSAsksForFilesAndTheNetwork) {
    AskingTerminal t;
    ASSERT_TRUE(pass_start_up(*t.term)) << t.term->screen();
    t.enter("secure 'query");
    EXPECT_TRUE(t.term->wait_for("== [net ask library allow shell allow registry allow file ask]")) << t.term->screen();
}

struct AnswerCase {
    const char* name;
    const char* key;
    const char* after;  // what the screen shows next
};

TEST(CliSecure, APersonAnswersALoweringAtTheTerminal) {
    const AnswerCase cases[] = {
        {"no refuses with the new-level error", "n", "Attempt to change security level to"},
        {"yes lowers", "y", "[net allow library allow shell allow registry allow file allow]"},
        {"allow all lowers as yes does", "A", "[net allow library allow shell allow registry allow file allow]"},
        {"enter is no", "Enter", "Attempt to change security level to"},
    };
    for (const AnswerCase& c : cases) {
        AskingTerminal t;
        TmuxSession& term = *t.term;
        ASSERT_TRUE(pass_start_up(term)) << term.screen();
        // Both commands stand on one line: after a yes the new policy is printed, while after a no
        // the error stops the line before the print.
        term.type("secure 'allow print mold secure 'query");
        term.key("Enter");
        ASSERT_TRUE(wait_for_question(term)) << c.name << "\n" << term.screen();
        EXPECT_NE(term.screen().find("VANTO - Security Check\nScript requests permission to lower security level"),
                  std::string::npos)
            << term.screen();
        // Enter is the name of a key and goes through key; sent through type, it would be a word
        // of five letters.
        if (std::string(c.key) == "Enter") {
            term.key("Enter");
        } else {
            term.type(c.key);
        }
        EXPECT_TRUE(term.wait_for(c.after)) << c.name << "\n" << term.screen();
        // Whatever the answer was, the program must still be running and end with code 0 when told
        // to quit.
        term.type("quit");
        term.key("Enter");
        EXPECT_TRUE(term.wait_for("EXIT=0")) << c.name << "\n" << term.screen();
    }
}

TEST(CliSecure, QuitOrEscapeEndsTheProgramSilentlyWithCode22) {
    for (const char* key : {"q", "Escape", "C-c", "C-d"}) {
        AskingTerminal t;
        TmuxSession& term = *t.term;
        ASSERT_TRUE(pass_start_up(term)) << term.screen();
        term.type("secure 'allow");
        term.key("Enter");
        ASSERT_TRUE(wait_for_question(term)) << term.screen();
        term.key(key);
        EXPECT_TRUE(term.wait_for("EXIT=22")) << key << "\n" << term.screen();
        EXPECT_EQ(term.screen().find("Security Violation"), std::string::npos) << key << "\n" << term.screen();
    }
}

// Tab completion of a file name reads the directory on the person's behalf
// without their asking: it never raises a question (which would take the
// keys typed next as its answer) and completes only what the policy lets be
// read unasked (the default policy reads the home directory, asks elsewhere).
TEST(CliSecure, TabCompletionNeverAsks) {
    const std::string home = testing::TempDir() + "vanto_tab_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    std::ofstream(home + "/note.txt") << "hello";
    {
        TmuxSession term("HOME=" + home + " " + VANTO_BINARY + " -q");
        ASSERT_TRUE(pass_start_up(term)) << term.screen();
        // The block is left open so that the second path can join it, and one print then shows
        // both results.
        term.type("print [%" + home + "/no");
        term.key("Tab");
        ASSERT_TRUE(term.wait_for(">> print [%" + home + "/note.txt")) << "a readable folder completes\n" << term.screen();
        term.type(" %/etc/hostn");
        term.key("Tab");
        // Had the name been completed, the x would follow the completed name, and an open question
        // would have taken it as its answer. The printed /etc/hostnx rules out both.
        term.type("x]");
        term.key("Enter");
        EXPECT_TRUE(term.wait_for(home + "/note.txt /etc/hostnx")) << term.screen();
        EXPECT_EQ(term.screen().find("requests permission"), std::string::npos) << term.screen();
        term.type("quit");
        term.key("Enter");
        EXPECT_TRUE(term.wait_for("EXIT=0")) << term.screen();
    }
    std::remove((home + "/note.txt").c_str());
    rmdir(home.c_str());
}

}  // namespace
