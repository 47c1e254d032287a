// The console at a terminal, as a user meets it: a tmux window runs vanto,
// keys go in, the screen comes out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "support/tmux_session.h"
#include "support/whole_file.h"

namespace {

using test_support::TmuxSession;

// Answers the first line only, without its line end, which is enough for a process number or the
// one line of stty -g. A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// vanto in a terminal, in a home directory of its own that is also the
// current one; the shell around it notes the terminal's modes before and after.
struct Terminal {
    std::string home;
    std::unique_ptr<TmuxSession> term;

    explicit Terminal(const std::string& options = "-q", const std::string& env = "") {
        // Counts the terminals made in this process, as one test may make several. With the
        // process number it gives each a directory of its own.
        static int serial = 0;
        home = testing::TempDir() + "vanto_console_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        mkdir(home.c_str(), 0700);
        // The inner shell writes down its own number and is then replaced by vanto through exec,
        // so the number in the file is vanto's. The exit code is saved before stty runs, which
        // would overwrite it, and the last subshell makes it the status of the whole command
        // again.
        term = std::make_unique<TmuxSession>("cd " + home + " && stty -g > before && HOME=" + home + " " + env + " sh -c 'echo $$ > pid; exec " +
                                             VANTO_BINARY + " " + options + "'; code=$?; stty -g > after; (exit $code)");
    }
    ~Terminal() {
        // The session goes before its directory, as the shell in it works there and still writes
        // files at its end.
        term.reset();
        std::system(("rm -rf '" + home + "'").c_str());
    }
    // Fits only a run with the console, since the prompt is what it waits for. Tests that use -w
    // wait for some printed text instead.
    bool started() const { return term->wait_for(">>"); }
    void enter(const std::string& line) {
        term->type(line);
        term->key("Enter");
    }
    bool shows(const std::string& text) const { return term->wait_for(text); }
    std::string screen() const { return term->screen(); }
    // The file is written before vanto starts, so ask only after started() has succeeded.
    int pid() const { return std::atoi(read_file(home + "/pid").c_str()); }
    // The second file exists only once the program has ended, so wait for "EXIT=" first. An empty
    // first reading is refused, as two missing files would otherwise count as equal.
    bool modes_kept() const {
        const std::string before = read_file(home + "/before");
        return !before.empty() && before == read_file(home + "/after");
    }
};

TEST(ConsoleTerminal, AnOpenBlockPromptsUntilItCloses) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    t.enter("print [");
    EXPECT_TRUE(t.shows(">> print [\n[\n")) << t.screen();
    t.enter("]");
    EXPECT_TRUE(t.shows("[    ]\n\n>>")) << "the continuation prompt is [ and four spaces\n" << t.screen();
    // A quoted string cannot span lines, so unlike the open block it is reported at once, with no
    // continuation prompt.
    t.enter("\"abc");
    EXPECT_TRUE(t.shows("** Syntax Error: Missing \" at \"abc")) << t.screen();
}

TEST(ConsoleTerminal, EditingKeysAndHistory) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    // The keys turn "prunt 12" into "print 13": from the start, two steps right stand before the
    // "u", which is deleted and replaced by "i". At the end the 2 is erased and a 3 typed.
    t.term->type("prunt 12");
    t.term->key("Home");
    t.term->key("Right Right DC");
    t.term->type("i");
    t.term->key("End BSpace");
    t.enter("3");
    EXPECT_TRUE(t.shows(">> print 13\n13\n")) << t.screen();
    t.enter("1 + 1");
    t.enter("2 + 2");
    t.enter("1 + 1");
    ASSERT_TRUE(t.shows("== 2\n>> 2 + 2\n== 4\n>> 1 + 1\n== 2\n>>")) << t.screen();
    // The history from its head is 1 + 1, 2 + 2, print 13, since the repeated line is kept once.
    // The third Up reaches the oldest line and the fourth stays there.
    t.term->key("Up Up Up Up");
    t.term->key("Enter");
    EXPECT_TRUE(t.shows("== 2\n>> print 13\n13\n>>")) << "a repeated line went to the head, so four ups reach the oldest\n"
                                                       << t.screen();
}

TEST(ConsoleTerminal, ALineLongerThanTheScreenIsEditedAcrossRows) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    const std::string text(150, 'x');
    // The first letter is left out and added after Home, so the insertion at the start has to
    // shift text across both rows.
    t.term->type("rint \"" + text + "\"");
    t.term->key("Home");
    t.term->type("p");
    t.term->key("End");
    for (int i = 0; i < 20; i++) t.term->key("Left");
    t.term->type("y");
    t.term->key("Enter");
    std::string printed = text;
    // Twenty steps left from the end pass the closing quote and 19 letters, so the "y" lands 19
    // places before the end of the text.
    printed.insert(printed.size() - 19, "y");
    EXPECT_TRUE(t.shows(printed.substr(0, 100))) << t.screen();
    // The screen is 120 columns wide, so the 151 printed characters fill one row and leave 31 for
    // the next.
    EXPECT_TRUE(t.shows("\n" + printed.substr(120) + "\n>>")) << t.screen();
}

TEST(ConsoleTerminal, TabCompletesWordsAndFiles) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    // The home directory is also the current one, so the completion finds this file by its bare
    // name.
    std::ofstream(t.home + "/zqfile-alpha.txt") << "alpha";
    // Gives two words that share "zq-" and then differ, so the first Tab can add only the hyphen
    // and the second has two candidates to list.
    t.enter("zq-one: zq-two: 1");
    t.term->type("zq");
    t.term->key("Tab");
    EXPECT_TRUE(t.shows(">> zq-\n")) << "the common part\n" << t.screen();
    t.term->key("Tab");
    EXPECT_TRUE(t.shows("zq-one zq-two\n>> zq-")) << "the candidates listed, the line again\n" << t.screen();
    // Erases the three characters of "zq-" that completion left on the line.
    for (int i = 0; i < 3; i++) t.term->key("BSpace");
    t.term->type("read %zqf");
    t.term->key("Tab");
    t.term->key("Enter");
    EXPECT_TRUE(t.shows(">> read %zqfile-alpha.txt\n== \"alpha\"")) << t.screen();
}

TEST(ConsoleTerminal, EscapeAndCtrlCStopARun) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    // Far more rounds than can finish in the time of the test, so only the interrupt brings the
    // prompt back.
    t.enter("loop 2000000000 [1 + 1]");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.term->key("C-c");
    EXPECT_TRUE(t.shows("[1 + 1]\n(escape)\n>>")) << t.screen();
    t.enter("wait 20");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.term->key("Escape");
    EXPECT_TRUE(t.shows(">> wait 20\n(escape)\n>>")) << t.screen();
    // The loop waits about half a second in all, so an Escape sent after 100 ms arrives while it
    // runs. Reaching the print shows that the key was ignored.
    t.enter("system/console/break: false loop 10 [wait 0.05] print {ran on}");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.term->key("Escape");
    EXPECT_TRUE(t.shows("\nran on\n>>")) << "with break off Escape does not interrupt\n" << t.screen();
}

TEST(ConsoleTerminal, ALongDrawingStopsOnCtrlC) {
    Terminal t;
    ASSERT_TRUE(t.started()) << t.screen();
    // All circles are drawn by a single draw, so the interrupt has to be noticed inside that one
    // call and not between two expressions of the script.
    t.enter("b: copy [] loop 20000 [append b [circle 1000x1000 900]] draw make image! 2000x2000 b print {drawn}");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.term->key("C-c");
    EXPECT_TRUE(t.shows("(escape)\n>>")) << t.screen();
    // The typed command itself contains the word once. The first and last places being equal means
    // there is no second one, so the print did not run.
    EXPECT_EQ(t.screen().find("drawn"), t.screen().rfind("drawn")) << "the drawing ran to its end\n" << t.screen();
}

// Without the console the terminal keeps its own line editing, and its
// Escape key stops a running script as the console's does.
TEST(ConsoleTerminal, EscapeStopsAScriptWithoutTheConsole) {
    // Tried with and without -q, as being quiet must make no difference to the Escape key.
    for (const char* options : {"-qw", "-w"}) {
        Terminal t(std::string(options) + " --do \"print {running} forever []\"");
        ASSERT_TRUE(t.shows("running")) << options << "\n" << t.screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t.term->key("Escape");
        EXPECT_TRUE(t.shows("(escape)")) << options << "\n" << t.screen();
        EXPECT_TRUE(t.shows("EXIT=")) << options << "\n" << t.screen();
        EXPECT_TRUE(t.modes_kept()) << options;
    }
    // This script prints nothing before it reads, so there is no text to wait for and a fixed
    // pause stands in. The x is erased and replaced by c, which shows that the terminal's own line
    // editing works during input.
    Terminal t("-qw --do \"print [{got} mold input] forever []\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.term->type("abx");
    t.term->key("BSpace");
    t.term->type("c");
    t.term->key("Enter");
    EXPECT_TRUE(t.shows("got \"abc\"")) << t.screen();
    t.term->key("Escape");
    EXPECT_TRUE(t.shows("EXIT=")) << t.screen();
    EXPECT_TRUE(t.modes_kept());
}

// Without the console, Ctrl+C while a line is being typed for input stops
// the run at once, as it stops a wait, and the terminal's modes come back.
TEST(ConsoleTerminal, CtrlCStopsAnInputWithoutTheConsole) {
    Terminal t("-qw --do \"print [{got} mold input] print [{got} mold input]\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.enter("one");
    EXPECT_TRUE(t.shows("got \"one\"")) << t.screen();
    // Typed without Enter, so the second input is still waiting for its line when Ctrl+C comes.
    // Its text must not reach the script.
    t.term->type("tw");
    t.term->key("C-c");
    EXPECT_TRUE(t.shows("(escape)")) << t.screen();
    EXPECT_TRUE(t.shows("EXIT=130")) << t.screen();
    EXPECT_EQ(t.screen().find("got \"tw"), std::string::npos) << t.screen();
    EXPECT_TRUE(t.modes_kept());
}

TEST(ConsoleTerminal, ReadsOfTheInputPort) {
    Terminal t("-q", "LANG=C.UTF-8");
    ASSERT_TRUE(t.started()) << t.screen();
    // With no-wait set, a read that finds no key answers at once with a negative number. The mode
    // is set back in the same line, before the result is printed.
    t.enter("set-modes system/ports/input [no-wait: true] n: read-io system/ports/input make string! 10 10 "
            "set-modes system/ports/input [no-wait: false] print n");
    EXPECT_TRUE(t.shows("\n-4\n>>")) << "no key queued: would block\n" << t.screen();
    // The script sends a request to the console port and reads the answer from it as if it were
    // typed: escape, then rows and columns. 40;120 is the size the window starts with.
    t.enter("p: open/binary console:// b: make string! 20 prin {^[[7n} read-io p b 20 print mold b");
    EXPECT_TRUE(t.shows("\"^[[40;120R\"")) << "the visible rows and the width\n" << t.screen();
    // Takes the width first, while the report gives the rows first, so 100 by 30 is expected as
    // 30;100.
    t.term->resize(100, 30);
    t.enter("prin {^[[7n} read-io p clear b 20 print mold b");
    EXPECT_TRUE(t.shows("\"^[[30;100R\"")) << "a resize reaches the report\n" << t.screen();
    t.enter("print length? {é}");
    EXPECT_TRUE(t.shows("\n2\n>>")) << "é is its two UTF-8 bytes\n" << t.screen();
}

TEST(ConsoleTerminal, Utf8TextPassesBothWaysAndIsEditedByCharacter) {
    Terminal t("-q", "LANG=C.UTF-8");
    ASSERT_TRUE(t.started()) << t.screen();
    // The characters are given back as bytes: C3 A9 for é and E2 9C 93 for the check mark.
    t.enter("print mold to binary! {é✓}");
    EXPECT_TRUE(t.shows("#{C3A9E29C93}")) << "typed characters arrive as their bytes\n" << t.screen();
    t.enter("write %utf8.txt to string! #{C3A9E29C93E697A5} print read %utf8.txt");
    EXPECT_TRUE(t.shows("\né✓日\n>>")) << "a UTF-8 file prints as it is\n" << t.screen();
    // Three steps left pass the brace, the b and 日, so Backspace removes the check mark. One more
    // step passes é, which Delete then removes. 日 is three bytes long and two columns wide, so the
    // editor must count neither bytes nor columns as characters.
    t.term->type("print {aé✓日b}");
    t.term->key("Left Left Left BSpace Left DC");
    // An empty line types nothing and only presses Enter, which submits the edited text.
    t.enter("");
    EXPECT_TRUE(t.shows(">> print {a日b}\na日b\n>>")) << "left, backspace and delete take whole characters\n"
                                                         << t.screen();
}

TEST(ConsoleTerminal, ACallUnderConsoleReadsLinesTypedAtTheLineEditor) {
    Terminal t("-q --secure allow");
    ASSERT_TRUE(t.started()) << t.screen();
    t.enter("echo %log.txt call/console {sh -c \"read x; echo got-$x\"}");
    // The l is inserted one place before the end, which makes "hello". The child must receive the
    // finished line and none of the editing.
    t.term->type("helo");
    t.term->key("Left");
    t.enter("l");
    EXPECT_TRUE(t.shows("}\nhello\ngot-hello\n== 0\n>>")) << "the line edited, shown once, read by the child\n" << t.screen();
    t.enter("call/console {cat}");
    t.enter("one");
    // The word appears twice, once as typed and once as cat repeats it.
    EXPECT_TRUE(t.shows("\none\none\n")) << t.screen();
    t.term->key("C-d");
    EXPECT_TRUE(t.shows("\none\none\n== 0\n>>")) << "Ctrl+D ends the child's input\n" << t.screen();
    t.enter("call/console {cat}");
    t.enter("two");
    ASSERT_TRUE(t.shows("\ntwo\ntwo\n")) << t.screen();
    t.term->key("Escape");
    EXPECT_TRUE(t.shows("\ntwo\ntwo\n(escape)\n>>")) << "Escape ends the call\n" << t.screen();
    // Turns the echo off before the log file is read below.
    t.enter("echo none");
    EXPECT_TRUE(t.shows(">> echo none\n== none\n>>")) << t.screen();
    const std::string log = test_support::read_whole(t.home + "/log.txt");
    EXPECT_NE(log.find("hello\ngot-hello\n"), std::string::npos) << "the typed line and the output in the echo\n" << log;
    EXPECT_NE(log.find("one\none\n"), std::string::npos) << log;
}

TEST(ConsoleTerminal, AChildThatSharesTheTerminalHasItInTheUsersModes) {
    Terminal t("-q --secure allow");
    ASSERT_TRUE(t.started()) << t.screen();
    // The child notes the terminal's modes as it finds them, then reads a line itself, without the
    // console's line editor in between.
    t.enter("call/show/wait {sh -c \"stty -g > inchild; read x; echo got-$x\"}");
    t.enter("hello");
    EXPECT_TRUE(t.shows("\nhello\ngot-hello\n== 0\n>>")) << "the terminal's own echo and line\n" << t.screen();
    EXPECT_EQ(read_file(t.home + "/inchild"), read_file(t.home + "/before")) << "the child saw the user's modes";
    // A correction with Home, the arrows and Delete works only if the console has taken the
    // terminal back into its own modes after the child ended.
    t.term->type("prunt 1 + 1");
    t.term->key("Home Right Right DC");
    t.enter("i");
    EXPECT_TRUE(t.shows(">> print 1 + 1\n2\n>>")) << "the console's keys afterwards\n" << t.screen();
}

// Three ways to end are tried: a normal quit, the fatal stack overflow and a signal from outside.
// Each has a block of its own, so one terminal is gone before the next is made.
TEST(ConsoleTerminal, TheTerminalsModesComeBack) {
    {
        Terminal t;
        ASSERT_TRUE(t.started()) << t.screen();
        t.enter("quit");
        ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
        EXPECT_TRUE(t.modes_kept()) << "after quit";
    }
    {
        Terminal t;
        ASSERT_TRUE(t.started()) << t.screen();
        // Each level catches the overflow and recurses again, which passes the hard limit, so the
        // program ends from deep inside the recursion.
        t.enter("b: [e: try b do b] do b");
        ASSERT_TRUE(t.shows("EXIT=100")) << t.screen();
        EXPECT_TRUE(t.modes_kept()) << "after a fatal error";
    }
    {
        Terminal t;
        ASSERT_TRUE(t.started()) << t.screen();
        // The noted number is vanto's own, so the signal reaches the program directly and the
        // shell around it survives to note the modes. 143 is 128 plus 15, the number of SIGTERM.
        kill(t.pid(), SIGTERM);
        ASSERT_TRUE(t.shows("EXIT=143")) << t.screen();
        EXPECT_TRUE(t.modes_kept()) << "after SIGTERM";
    }
}

}  // namespace
