// Start-up as a user meets it: every line of the start-up sections runs, in
// each way of starting the program, and the base functions serve a script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/program_run.h"

namespace {

using namespace cli_test;

struct StartCase {
    const char* name;
    const char* args;
    const char* input;
    const char* expected;  // the whole output
};

const StartCase start_cases[] = {
    {"no_options_serves_the_console", "", "print 1 + 1\n", ">> 2\n>> \n"},
    {"do_expression", "-qw --do \"print join 1 2\"", "", "12\n"},
    {"no_security", "-qw -s --do \"print 3\"", "", "3\n"},
    {"secure_level_throw", "-qw --secure throw --do \"print 5\"", "", "5\n"},
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, RunsWithoutError) {
    const StartCase& c = GetParam();
    const ProgramRun run = run_vanto(c.args, c.input);
    EXPECT_EQ(run.exit_code, 0) << "args: " << c.args << "\noutput: " << run.output;
    EXPECT_EQ(run.output, c.expected) << "args: " << c.args;
}

INSTANTIATE_TEST_SUITE_P(Cli, Start, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// Full security asks before every file access, the start-up's look for
// vanto.vt first; with no person to answer, the program ends there.
TEST(Start, FullSecurityWithNobodyToAskQuitsAtTheFirstFileCheck) {
    const ProgramRun run = run_vanto("-qw +s --do \"print 4\"", "");
    EXPECT_EQ(run.exit_code, 20) << run.output;
    EXPECT_EQ(run.output, "VANTO - Security Violation\n");
}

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

TEST(CliStartup, HelpPrintsTheUsageText) {
    const ProgramRun run = run_vanto("-w --help", "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, usage_text);
    EXPECT_EQ(run_vanto("-w \"-?\"", "").output, usage_text) << "an unknown option letter asks for it too";
}

TEST(CliStartup, CgiGetRequestDecodesTheQuery) {
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "name=Ann+Lee&tag=a&tag=b&note=x%26y", 1);
    const ProgramRun run = run_vanto("-cw --do \"print mold decode-cgi read-cgi\"", "");
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "[name: \"Ann Lee\" tag: [\"a\" \"b\"] note: \"x&y\"]\n");
}

// A small report: the everyday functions of the base set working together.
TEST(CliStartup, ScriptOfBaseFunctionsPrintsItsReport) {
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
