// The vanto program run as a user runs it: arguments, a script file, the
// console fed through a pipe, and the exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/program_run.h"

namespace {

using namespace cli_test;

// The output has to begin with the expected text, and the later text is searched for only after
// that beginning. With the default empty text the search succeeds at once if the output is at
// least as long as the expected part.
struct ReplCase {
    const char* name;
    const char* input;
    const char* expected;  // the start of the console output
    const char* later = "";  // and text that follows somewhere after it
};

// Piped input is not echoed, so a result stands right behind its prompt and the last prompt is
// followed by a line end when the input runs out. A continuation prompt is the open bracket and
// four spaces for each open level, so "[[" is followed by eight. A case whose report goes on with
// text that is not compared stops its expected part early.
const ReplCase repl_cases[] = {
    {"integer_result_is_shown", "1 + 2\n", ">> == 3\n>> \n"},
    {"object_result_prints_nothing", "make object! []\n", ">> >> \n"},
    {"print_shows_text_and_no_result", "print \"x\"\n", ">> x\n>> \n"},
    {"none_result_is_shown", "none\n", ">> == none\n>> \n"},
    {"block_spanning_lines_is_one_command", "[1\n2]\n", ">> [    == [1\n    2\n]\n>> \n"},
    {"braced_string_spanning_lines_is_one_command", "{a\nb}\n", ">> {    == \"a^/b\"\n>> \n"},
    {"continuation_prompt_indents_per_open_bracket", "[[\n]]\n", ">> [        == [[\n    ]]\n>> \n"},
    {"a_bracket_in_a_string_or_comment_does_not_open", "\"[\" ; [\n", ">> == \"[\"\n>> \n"},
    {"a_caret_escapes_a_brace_in_braces", "{^}\n}\n", ">> {    == \"}^/\"\n>> \n"},
    {"parens_do_not_continue_the_command", "(1\n", ">> ** Syntax Error: Missing ) at end-of-script"},
    {"piped_lines_join_the_history_and_a_repeat_moves_to_its_head",
     "1 + 1\n2 + 2\n  1 + 1\nprint mold copy/part system/console/history 3\n", ">> == 2\n>> == 4\n>> == 2\n",
     ">> [\"print mold copy/part system/console/history 3\" \"1 + 1\" \"2 + 2\"]\n"},
    {"an_open_quoted_string_is_error_201", "\"abc\n5\n", ">> ** Syntax Error: Missing \" at \"abc\n>> == 5\n"},
    {"error_is_reported_and_the_loop_goes_on", "foo\n3\n", ">> ** Script Error: foo has no value\n** Near: ",
     "\n>> == 3\n>> \n"},
    {"halt_returns_to_the_prompt", "halt\n4\n", ">> >> == 4\n>> \n"},
    {"do_of_a_string_evaluates_it", "do \"5 + 1\"\n", ">> == 6\n>> \n"},
    {"quit_ends_the_loop", "quit\n7\n", ">> "},
    {"native_refuses_once_start_up_is_over", "native []\n",
     ">> ** Internal Error: Invalid use of internal function\n"},
};

class Repl : public testing::TestWithParam<ReplCase> {};

TEST_P(Repl, ConsoleOutput) {
    const ReplCase& c = GetParam();
    // No arguments, so the console starts and takes the case's lines from the pipe.
    const ProgramRun run = run_vanto("", c.input);
    const std::string out = from_first_prompt(run.output);
    // Compares only as many characters as are expected. A shorter output yields a shorter piece
    // and fails here instead of reading past the end.
    EXPECT_EQ(out.substr(0, std::strlen(c.expected)), c.expected) << "input: " << c.input;
    EXPECT_NE(out.find(c.later, std::strlen(c.expected)), std::string::npos)
        << "expected later: " << c.later << "\ngot: " << run.output;
    // An error, a halt or a refused native inside the console does not change the exit code: the
    // end of the input or a quit still gives 0.
    EXPECT_EQ(run.exit_code, 0) << "output: " << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cli, Repl, testing::ValuesIn(repl_cases),
                         [](const testing::TestParamInfo<ReplCase>& i) { return std::string(i.param.name); });

// Unlike a console case, this one compares the whole output, so stray text such as a banner or a
// prompt fails it.
struct ExitCase {
    const char* name;
    const char* args;
    int exit_code;
    const char* expected;  // the whole output
};

// Each case has empty input and no window, so the program ends after the --do expression. In the
// runaway case attempt swallows the first overflow inside f, and f then calls itself again from
// that depth, which reaches the hard limit and exit code 100.
const ExitCase exit_cases[] = {
    {"quit_return_gives_the_code", "-qw --do \"quit/return 7\"", 7, ""},
    {"plain_quit_exits_with_zero", "-qw --do \"quit\"", 0, ""},
    {"no_window_without_script_ends_after_the_do", "-qw --do \"print 8\"", 0, "8\n"},
    {"arguments_after_a_lone_dash_dash_reach_the_script_args",
     "-qw --do \"print system/options/args print system/script/args\" -- a b", 0, "a b\na b\n"},
    {"a_runaway_recursion_past_a_caught_overflow_says_so_and_asks_no_report",
     "-qw --do \"f: func [] [attempt [f] f] f\"", 100,
     "VANTO Internal Error: Stack overflow\n\nProgram terminated abnormally.\n"},
};

class Exit : public testing::TestWithParam<ExitCase> {};

TEST_P(Exit, CodeAndOutput) {
    const ExitCase& c = GetParam();
    const ProgramRun run = run_vanto(c.args, "");
    EXPECT_EQ(run.exit_code, c.exit_code) << "args: " << c.args << "\noutput: " << run.output;
    EXPECT_EQ(run.output, c.expected) << "args: " << c.args;
}

INSTANTIATE_TEST_SUITE_P(Cli, Exit, testing::ValuesIn(exit_cases),
                         [](const testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

// No script has been read at this point, so the Near line shows the start-up expression that tried
// to run it. The whole output is compared, which also rules out a console prompt.
TEST(CliScript, MissingScriptFileExitsWithOne) {
    const ProgramRun run = run_vanto("-qw /nonexistent/vanto_cli_missing.vt", "");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output,
              "** Access Error: Cannot open /nonexistent/vanto_cli_missing.vt\n"
              "** Near: [do/args system/options/script system/script/args]\n");
}

TEST(CliCgi, EnvironmentFillsTheCgiObject) {
    // The variables are set in the test's own process because the program inherits its environment
    // from there. They must be in place before the run, and the 1 replaces a value that is already
    // set.
    setenv("QUERY_STRING", "a=1", 1);
    setenv("HTTP_X_VANTO_TEST", "v", 1);
    setenv("HTTP_X_VANTO_EMPTY", "", 1);
    // The machine running the tests may define this one itself, and then the field would not be
    // none.
    unsetenv("REMOTE_HOST");
    const ProgramRun run = run_vanto(
        "-c --do \"print system/options/cgi/query-string print system/options/cgi/remote-host "
        "print system/options/cgi/other-headers\"",
        "");
    // Removed again right after the run, so that later tests in this process do not start programs
    // with them.
    unsetenv("QUERY_STRING");
    unsetenv("HTTP_X_VANTO_TEST");
    unsetenv("HTTP_X_VANTO_EMPTY");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Nine characters are the first two lines: four for "a=1" and five for "none", line ends
    // included.
    EXPECT_EQ(run.output.substr(0, 9), "a=1\nnone\n") << "an unset variable leaves the field none";
    // The other headers are searched for one by one, so neither their order nor further HTTP
    // variables in the environment matter.
    EXPECT_NE(run.output.find("HTTP_X_VANTO_TEST v"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("HTTP_X_VANTO_EMPTY none"), std::string::npos) << "an empty value is none: " << run.output;
}

// Three runs separate the conditions: quiet holds by default, -w keeps the program quiet even with
// +q, and only +q with the console allowed prints the banner. As quit runs in the --do expression,
// the banner must come before that expression.
TEST(CliBanner, ShownOnlyWithTheConsoleAndQuietCleared) {
    EXPECT_EQ(run_vanto("--do quit", "").output, "");
    EXPECT_EQ(run_vanto("+q -w --do quit", "").output, "") << "no window is quiet too";
    const ProgramRun loud = run_vanto("+q --do quit", "");
    // Only the first word is compared, so the rest of the banner may change freely.
    EXPECT_EQ(loud.output.substr(0, 6), "VANTO ") << loud.output;
}

TEST(CliDo, UncaughtErrorExitsWithOne) {
    const ProgramRun run = run_vanto("-qw --do \"1 / 0\"", "");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    // Searching backwards from position 0 can match only at position 0, so this tests how the
    // output begins. The lines after the message are left open.
    EXPECT_EQ(run.output.rfind("** Math Error: Attempt to divide by zero\n", 0), 0u) << run.output;
}

// Runaway recursion raises the stack error once, which a script can catch and
// go on from; recursing on after catching it ends the program at the hard limit.
TEST(CliDo, RunawayRecursionIsCaughtThenFatalPastTheHardLimit) {
    // The try stands outside the recursion, so the stack has unwound to the top when the error is
    // caught and "caught" can be printed. The second do b then overflows afresh with nothing to
    // catch it, which is an ordinary uncaught error: exit code 1.
    const ProgramRun caught = run_vanto("-qw --do \"b: [do b] e: try [do b] print {caught} do b\"", "");
    EXPECT_EQ(caught.exit_code, 1) << caught.output;
    EXPECT_EQ(caught.output.rfind("caught\n** Internal Error: Stack overflow\n", 0), 0u) << caught.output;

    // Here the try is inside the block, so each catch happens deep in the recursion and do b goes
    // on from there without unwinding. That passes the hard limit, which no try can catch: exit
    // code 100 and a message without the "**" of a normal error.
    const ProgramRun fatal = run_vanto("-qw --do \"b: [e: try b do b] do b\"", "");
    EXPECT_EQ(fatal.exit_code, 100) << fatal.output;
    EXPECT_EQ(fatal.output.rfind("VANTO Internal Error: Stack overflow\n", 0), 0u) << fatal.output;
}

// Printing a block joins its values with spaces, so the args block and the args string come out as
// the same line.
TEST(CliScript, ArgumentsBecomeTheArgsBlockAndString) {
    const std::string script = write_temp("args.vt",
                                          "VANTO [Title: \"args\"]\n"
                                          "print system/options/args\n"
                                          "print system/script/args\n");
    const ProgramRun run = run_vanto("-qw " + script + " a b", "");
    std::remove(script.c_str());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "a b\na b\n");
}

TEST(CliScript, ErrorInTheBodyExitsWithOne) {
    // The error stands between two prints: 1 must appear and 2 must not, which shows that the
    // lines before the error ran and those after it did not.
    const std::string script = write_temp("error.vt", "VANTO []\nprint 1\n1 / 0\nprint 2\n");
    const ProgramRun run = run_vanto("-qw " + script, "");
    std::remove(script.c_str());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output.substr(0, 2), "1\n") << run.output;
    EXPECT_NE(run.output.find("** Math Error: Attempt to divide by zero"), std::string::npos) << run.output;
    // Looked for as a line of its own, since the digit alone could also occur inside the error
    // report.
    EXPECT_EQ(run.output.find("\n2\n"), std::string::npos) << "the script stops at the error: " << run.output;
}

// A script run by do stands in system/script while it runs, with its own
// header, args and path, and the caller's script object comes back after it,
// also when it fails.
TEST(CliScript, DoOfAScriptFileHasItsOwnScriptObject) {
    // The last line asks for the parent's title, which shows that the caller's script object can
    // be reached from the child while the child runs.
    const std::string child = write_temp("child.vt",
                                         "VANTO [Title: \"child\"]\n"
                                         "print system/script/title print system/script/args\n"
                                         "print system/script/parent/title\n");
    const std::string failing = write_temp("failing.vt", "VANTO [Title: \"failing\"]\n1 / 0\n");
    // Has no header, so do must refuse it before its print runs. Its error is not caught, so it
    // must come last in the main script, and it is what makes the exit code 1.
    const std::string headless = write_temp("headless.vt", "print 1\n");
    // The expected lines in order: "child" and 42 from the child, "main" as the child's parent
    // title, "main" after the child has returned, and "main" after the failing script was caught
    // by try.
    const std::string main_script = write_temp("main.vt",
                                               "VANTO [Title: \"main\"]\n"
                                               "do/args %" + child + " 42\n"
                                               "print system/script/title\n"
                                               "e: try [do %" + failing + "]\n"
                                               "print system/script/title\n"
                                               "do %" + headless + "\n");
    const ProgramRun run = run_vanto("-qw " + main_script, "");
    for (const std::string& f : {child, failing, headless, main_script}) std::remove(f.c_str());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output.rfind("child\n42\nmain\nmain\nmain\n** Syntax Error: Script is missing a VANTO header\n", 0), 0u)
        << run.output;
}

TEST(CliScript, DoPrintsTheScriptLineUnlessQuiet) {
    // The title and the date in this header are what the script line shows, the date in
    // parentheses.
    const std::string child = write_temp("loud_child.vt", "VANTO [Title: \"loud\" Date: 1-Jan-2000]\n");
    // Quiet is cleared inside the expression, just before do, so the line printed belongs to the
    // child script.
    const ProgramRun run = run_vanto("-w --secure allow --do \"system/options/quiet: false do %" + child + "\"", "");
    std::remove(child.c_str());
    EXPECT_NE(run.output.find("Script: \"loud\" (1-Jan-2000)\n"), std::string::npos) << run.output;
}

// The input offers a command that a started console would run. Since -w is not given, only the
// script's normal end keeps the console away, and the output is the script's alone.
TEST(CliScript, ScriptEndsWithQuitSoTheConsoleDoesNotStart) {
    const std::string script = write_temp("quit.vt", "VANTO []\nprint 9\n");
    const ProgramRun run = run_vanto("-q " + script, "print 10\n");
    std::remove(script.c_str());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "9\n");
}


// A break, return, exit or throw that no function or catch takes ends the
// script as an uncaught error does: reported, and exit code 1 without the
// console. One in a script run by do ends its caller the same way.
TEST(CliScript, AnUncaughtThrowAtTheTopLevelIsReportedAndFails) {
    // The exit here stands in no function, so it must end the calling script too: neither "inner
    // after" nor the caller's "end" may be printed.
    const std::string inner = write_temp("inner.vt", "VANTO []\nprint \"inner\"\nexit\nprint \"inner after\"\n");
    // Only the path is made here, because the cases contain it in their arguments. The file itself
    // is written anew for each case.
    const std::string top = temp_path("top.vt");
    // The arguments and the body are strings of their own, as they are put together from the
    // temporary paths at run time.
    struct TopLevelCase {
        const char* name;
        std::string args;
        std::string body;  // the script's, between its first and last print
        const char* output;
    };
    // The last case names no script, so the file written for it is not run and "start" is not
    // expected.
    const TopLevelCase cases[] = {
        {"throw", "-qw " + top, "throw 1", "start\n** Throw Error: No catch for throw: 1\n"},
        {"break", "-qw " + top, "break", "start\n** Throw Error: Nothing to break\n"},
        {"return", "-qw " + top, "return 1", "start\n** Throw Error: Return or exit not in function\n"},
        {"exit", "-qw " + top, "exit", "start\n** Throw Error: Return or exit not in function\n"},
        {"exit in a script run by do", "-qw " + top, "do %" + inner,
         "start\ninner\n** Throw Error: Return or exit not in function\n"},
        {"throw in the --do expression", "-qw --do \"throw 2\"", "", "** Throw Error: No catch for throw: 2\n"},
    };
    for (const TopLevelCase& c : cases) {
        // Opening the file this way empties it first, so nothing of the previous case stays. The
        // stream closes with the statement, before the program reads the script.
        std::ofstream(top, std::ios::binary) << "VANTO []\nprint \"start\"\n" << c.body << "\nprint \"end\"\n";
        const ProgramRun run = run_vanto(c.args, "");
        EXPECT_EQ(run.exit_code, 1) << c.name << ": " << run.output;
        EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << c.name << ": " << run.output;
        // The last print must not be reached. Its line end is part of the search, so a word that
        // merely contains "end" inside a message does not match.
        EXPECT_EQ(run.output.find("end\n"), std::string::npos) << c.name << ": " << run.output;
    }
    std::remove(inner.c_str());
    std::remove(top.c_str());

    // With the console, the report comes before the prompt.
    const std::string script = write_temp("console_throw.vt", "VANTO []\nthrow 3\n");
    // Without -w a failed script leads into the console instead of exit code 1, so the piped line
    // is still evaluated.
    const ProgramRun console = run_vanto("-q " + script, "print 10\n");
    std::remove(script.c_str());
    EXPECT_EQ(console.output.rfind("** Throw Error: No catch for throw: 3\n", 0), 0u) << console.output;
    EXPECT_NE(console.output.find(">> 10\n"), std::string::npos) << console.output;
}

// A syntax error in a script file shows the line that is wrong as its near.
TEST(CliScript, ASyntaxErrorInAScriptShowsItsLine) {
    const std::string script =
        write_temp("unclosed.vt", "VANTO [Title: \"demo\"]\nprint \"one\"\nx: [1 2\nprint \"three\"\n");
    const ProgramRun run = run_vanto("-qw " + script, "");
    std::remove(script.c_str());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    // The whole output is compared, so the absence of "one" shows that the script is read
    // completely before its first line runs.
    EXPECT_EQ(run.output, "** Syntax Error: Missing ] at end-of-script\n** Near: (line 3) x: [1 2\n");
}

}  // namespace
