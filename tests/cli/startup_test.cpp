// Start-up as a user meets it: every line of the start-up sections runs, in
// each way of starting the program, and the base functions serve a script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/program_run.h"

namespace {

using namespace cli_test;

// One row is one start of the program. name becomes the last part of the test's name through the
// generator below, so it must be unique and made of letters, digits and underscores, or GoogleTest
// refuses the suite.
struct StartCase {
    const char* name;
    const char* args;
    const char* input;
    const char* expected;  // the whole output
};

// The first row gives no script and no --do, so the program takes its lines from standard input: a
// prompt, the answer 2, then a second prompt that meets the end of the input and is closed by a
// newline. The typed line itself is not in the output. The other rows get their code from --do,
// need no input and show no prompt.
const StartCase start_cases[] = {
    {"no_options_serves_the_console", "", "print 1 + 1\n", ">> 2\n>> \n"},
    {"do_expression", "-qw --do \"print join 1 2\"", "", "12\n"},
    {"no_security", "-qw -s --do \"print 3\"", "", "3\n"},
    {"full_security", "-qw +s --do \"print 4\"", "", "4\n"},
    {"secure_level_throw", "-qw --secure throw --do \"print 5\"", "", "5\n"},
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, RunsWithoutError) {
    const StartCase& c = GetParam();
    const ProgramRun run = run_vanto(c.args, c.input);
    EXPECT_EQ(run.exit_code, 0) << "args: " << c.args << "\noutput: " << run.output;
    // Only the program's output goes through from_first_prompt; the row's text is compared as it
    // stands and has to match to the last newline.
    EXPECT_EQ(from_first_prompt(run.output), c.expected) << "args: " << c.args;
}

INSTANTIATE_TEST_SUITE_P(Cli, Start, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// Compared character for character with what the program prints, so a changed tab, space or blank
// line in either place fails the test. Two starts are held against it: --help and the letter -?.
const char* const usage_text =
    "\tThe command line usage is:\n"
    "\n"
    "\tVANTO <options> <script> <arguments>\n"
    "\n"
    "\tAll fields are optional. Supported options are:\n"
    "\n"
    "\t\t--cgi (-c)       Check for CGI input\n"
    "\t\t--do expr        Evaluate expression\n"
    "\t\t--hesk url       Connect to Hesk\n"
    "\t\t--help (-?)      Display this usage information\n"
    "\t\t--nowindow (-w)  Do not open a window\n"
    "\t\t--noinstall (-i) Do not install (Hesk, Lumo)\n"
    "\t\t--quiet (-q)     Don't print banners\n"
    "\t\t--reinstall (+i) Force an install (Hesk, Lumo)\n"
    "\t\t--script file    Explicitly specify script\n"
    "\t\t--secure level   Set security: allow ask throw quit\n"
    "\t\t--trace (-t)     Enable trace mode\n"
    "\t\t--uninstall (-u) Uninstall VANTO (Hesk, Lumo)\n"
    "\t\t--version tuple  Minimum version of script, when URL (Lumo)\n"
    "\t\t--nolumotop (-v) Do not start lumotop (lumo desktop)\n"
    "\n"
    "\tSpecial command line options:\n"
    "\n"
    "\t\t+q               Force not quiet (Hesk, Lumo)\n"
    "\t\t-s               No security\n"
    "\t\t+s               Full security\n"
    "\t\t-- args          Provide args without a script\n"
    "\n"
    "\tExamples:\n"
    "\n"
    "\tvanto script.vt\n"
    "\tvanto -s script.vt\n"
    "\tvanto script.vt 10:30 test@example.com\n"
    "\tvanto --do \"verbose: true\" script.vt\n"
    "\tvanto -cswq\n"
    "\tvanto --cgi --secure throw --script cgi.vt \"debug: true\"\n"
    "\tvanto --version 1.0.0 http://www.example.com/script.vt\n";

// Full security asks before a file is opened, not before the start-up looks
// whether vanto.vt is there, so a run with nobody to ask reaches its script.
TEST(CliStartup, FullSecurityStartsWithoutAskingForTheStartUpLook) {
    // The whole output is compared here, without from_first_prompt as in the table's test, so a
    // security question printed before the script's result would show up and fail.
    const ProgramRun run = run_vanto("-qw +s --do \"print 4\"", "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "4\n");
    const ProgramRun thrown = run_vanto("-qw --secure throw --do \"print 5\"", "");
    EXPECT_EQ(thrown.exit_code, 0) << thrown.output;
    EXPECT_EQ(thrown.output, "5\n");
}

TEST(CliStartup, HelpPrintsTheUsageText) {
    const ProgramRun run = run_vanto("-w --help", "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, usage_text);
    EXPECT_EQ(run_vanto("-w \"-?\"", "").output, usage_text) << "an unknown option letter asks for it too";
}

TEST(CliStartup, CgiGetRequestDecodesTheQuery) {
    // The program inherits this process's environment, so the variables must be set before the
    // run. They are unset straight after it, because later tests in the same process would
    // otherwise hand them on to their own runs.
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "name=Ann+Lee&tag=a&tag=b&note=x%26y", 1);
    const ProgramRun run = run_vanto("-cw --do \"print mold decode-cgi read-cgi\"", "");
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The query holds four pairs but three names: the two tag values are gathered into one block,
    // in order. The + in Ann+Lee becomes a space, and %26 becomes & without splitting the pair, so
    // note stays the single value "x&y".
    EXPECT_EQ(run.output, "[name: \"Ann Lee\" tag: [\"a\" \"b\"] note: \"x&y\"]\n");
}

// input, ask and confirm read the lines of standard input in turn.
// The graphical edition's `confirm` is a dialog (the requesters' system test).
TEST(CliStartup, ConsoleInputFunctionsReadStandardInput) {
    // Three reads meet two lines. input takes the first as it is, ask prints its prompt and trims
    // "  Ann  " to "Ann", and the last input finds the end of the input and gives none.
    const ProgramRun run = run_vanto("-qw --do \"print mold input print mold ask {Name? } print mold input\"",
                                     "first line\n  Ann  \n");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "\"first line\"\nName? \"Ann\"\nnone\n");
}

TEST(CliStartup, CgiPostRequestReadsStandardInput) {
    // Lower case here, upper case in the GET test: a lower-case method has to be recognised too.
    setenv("REQUEST_METHOD", "post", 1);
    const ProgramRun run = run_vanto("-cw --do \"print mold decode-cgi read-cgi\"", "a=1&b=two");
    // The body a=1&b=two is 9 bytes long, over the limit of 3, so read-cgi raises an error that
    // names both numbers. Nothing in the code catches it, and the run exits with 1.
    const ProgramRun limited = run_vanto("-cw --do \"read-cgi/limit 3\"", "a=1&b=two");
    unsetenv("REQUEST_METHOD");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "[a: \"1\" b: \"two\"]\n");
    EXPECT_EQ(limited.exit_code, 1) << limited.output;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    // Whatever the program prints after the error's first line is left open.
    EXPECT_EQ(limited.output.rfind("** User Error: read-cgi aborted - posting is too long: 9 limit: 3\n", 0), 0u)
        << limited.output;
}

// A small report: the everyday functions of the base set working together.
TEST(CliStartup, ScriptOfBaseFunctionsPrintsItsReport) {
    // The loop breaks at plums, whose count is 0, so figs is never reached although its count is
    // 2. That leaves 3 * 0.5 = 1.5 and 4 * 0.25 = 1.0, a total of 2.5, printed as 2,5 after
    // replace. The division by zero inside attempt gives none, so either takes its second block.
    const std::string script = write_temp("report.vt", R"(VANTO [Title: "Report"]
items: [["apples" 3 0.5] ["pears" 4 0.25] ["plums" 0 1.0] ["figs" 2 1.5]]
lines: copy []
total: 0
foreach item items [
    if zero? item/2 [break]
    cost: round/to item/2 * item/3 0.01
    total: total + cost
    append lines rejoin [item/1 ": " item/2 " x " item/3 " = " cost]
]
for i 1 length? lines 1 [print join i [". " pick lines i]]
print replace/all join "total " round/to total 0.1 "." ","
print either attempt [1 / 0] ["divided"] ["no division by zero"]
set [dir file] split-path %reports/2026/summary.txt
print [dir file]
)");
    const ProgramRun run = run_vanto("-qw " + script, "");
    std::remove(script.c_str());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output,
              "1. apples: 3 x 0.5 = 1.5\n"
              "2. pears: 4 x 0.25 = 1.0\n"
              "total 2,5\n"
              "no division by zero\n"
              "reports/2026/ summary.txt\n");
}

}  // namespace

namespace {

// A directory of its own for one test, removed with everything in it.
struct TempDir {
    // Ends in a slash, so a file name can be appended directly; empty when the directory could not
    // be made.
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen letters over the six X's, so the name has to be a writable
        // array and not a string literal.
        char name[] = "/tmp/vanto_startup_XXXXXX";
        path = mkdtemp(name) ? std::string(name) + "/" : std::string();
    }
    ~TempDir() {
        // Skipped when no directory was made, as there is then nothing to remove.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string write(const std::string& name, const std::string& text) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned and a program can read it.
        std::ofstream(path + name, std::ios::binary) << text;
        return path + name;
    }
};

TEST(CliStartup, HomeScriptsRunInOrderBeforeTheDoArgument) {
    const TempDir home;
    // Must stop the test, not just report: with an empty path, write would put its files in the
    // current directory.
    ASSERT_FALSE(home.path.empty());
    // The word set here is read by user.vt, which prints 1 + 1 = 2. The 2 shows both that vanto.vt
    // ran first and that its words are still there for the next script.
    home.write("vanto.vt", "VANTO [Title: \"home\"]\nprint \"vanto.vt\"\nfrom-home: 1\n");
    home.write("user.vt", "VANTO [Title: \"user\"]\nprint [\"user.vt\" from-home + 1]\n");
    const ProgramRun run = run_vanto("-qw --do \"print {do}\"", "", home.path);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "vanto.vt\nuser.vt 2\ndo\n");
}

// An error in the final start is printed and ends it; without the console
// the run exits with 1.
TEST(CliStartup, ErrorInUserScriptIsPrintedAndEndsTheFinalStart) {
    const TempDir home;
    ASSERT_FALSE(home.path.empty());
    // The print ahead of the division shows that the script was started and got as far as the
    // error.
    home.write("user.vt", "VANTO [Title: \"user\"]\nprint \"user.vt\"\n1 / 0\n");
    const ProgramRun run = run_vanto("-qw --do \"print {do}\"", "", home.path);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output.rfind("user.vt\n** Math Error: Attempt to divide by zero\n", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("do\n"), std::string::npos) << "the rest of the final start did not run";
}

TEST(CliStartup, DefaultPolicyAllowsTheScriptsDirectory) {
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string script = dir.write("policy.vt", "VANTO [Title: \"policy\"]\nprint mold secure 'query\n");
    const ProgramRun run = run_vanto("-qw " + script, "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The policy shows the script's directory without its closing slash, so the slash is cut off
    // for the comparison.
    std::string dir_form = dir.path.substr(0, dir.path.size() - 1);
    // The graphical edition's: home and the Lumo root read, the script's directory all.
    EXPECT_EQ(run.output.rfind("[net allow library ask shell ask registry ask file ask %", 0), 0u) << run.output;
    const std::string tail = "/.local/share/vanto [allow read ask write ask execute] %" + dir_form + " allow]\n";
    // An ends-with check. The size test comes first because the sizes are unsigned and the
    // subtraction would wrap on a shorter output. Together with the prefix check above it leaves
    // open the middle of the line, where the home path differs from machine to machine.
    EXPECT_TRUE(run.output.size() > tail.size() && run.output.compare(run.output.size() - tail.size(), tail.size(), tail) == 0)
        << run.output;
}

// The file functions on a fixture: a file, a directory, a missing name, and
// names relative to the current directory.
TEST(CliStartup, FileFunctionsOnAFixture) {
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    dir.write("f.txt", "hello");
    // The steps are joined by &&, so a failed one stops the rest. tree/link points to keep:
    // deleting tree must remove the link itself and leave keep/k.txt alone, which the script
    // checks by reading keep afterwards.
    std::system(("mkdir '" + dir.path + "sub' && mkdir '" + dir.path + "keep' && echo k > '" + dir.path +
                 "keep/k.txt' && mkdir -p '" + dir.path + "tree/inner' && echo x > '" + dir.path +
                 "tree/inner/x.txt' && ln -s '" + dir.path + "keep' '" + dir.path + "tree/link'")
                    .c_str());
    // The script first changes to its own directory, so the relative names after that mean the
    // fixture's files. The 300 letters make a name longer than the 255 bytes that usual file
    // systems allow, so make-dir/deep fails half way, and %partial/ must be gone again afterwards.
    // Each failing call is wrapped in disarm try, so that its code can be printed and the script
    // goes on.
    const std::string script = dir.write("files.vt", R"(VANTO [Title: "files"]
change-dir first split-path system/options/script
here: what-dir
foreach target [%f.txt %sub %sub/ %missing %./f.txt %sub/../f.txt] [
    info: info? target
    print [mold target exists? target dir? target size? target either info [info/type] ["-"]
        mold to-relative-file clean-path target]
]
print date? modified? %f.txt
print mold size? %missing
e: disarm try [change-dir %missing]
print [e/code here = what-dir]
change-dir %sub
print what-dir = join here %sub/
change-dir %..
print what-dir = here
e: disarm try [make-dir/deep join %partial/ head insert/dup copy "" "n" 300]
print [e/code exists? %partial/]
print mold make-dir/deep %made/one/two/
print mold read %made/one/
delete-dir %made/
print exists? %made/
delete-dir %tree/
print [exists? %tree/ mold read %keep/]
rename %f.txt %g.txt
print mold read %.
delete %g.txt
e: disarm try [delete %g.txt]
print e/code
)");
    const ProgramRun run = run_vanto("-qws " + script, "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // A directory is recognised with or without its closing slash, and clean-path turns both
    // %./f.txt and %sub/../f.txt into %f.txt. In the last listing f.txt appears under its new name
    // g.txt, the script lists itself, and made and tree are gone. The final 508 comes from
    // deleting g.txt a second time.
    EXPECT_EQ(run.output,
              "%f.txt true false 5 file %f.txt\n"
              "%sub true true 0 directory %sub\n"
              "%sub/ true true 0 directory %sub/\n"
              "%missing false false none - %missing\n"
              "%./f.txt true false 5 file %f.txt\n"
              "%sub/../f.txt true false 5 file %f.txt\n"
              "true\n"
              "none\n"
              "500 true\n"
              "true\n"
              "true\n"
              "500 false\n"
              "%made/one/two/\n"
              "[%two/]\n"
              "false\n"
              "false [%k.txt]\n"
              "[%files.vt %g.txt %keep/ %sub/]\n"
              "508\n");
}

}  // namespace
