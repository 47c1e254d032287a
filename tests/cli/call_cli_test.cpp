// call, seen as a user sees it: real child processes, their streams and exit
// codes, under a policy that allows the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/temp_directory.h"
#include "support/vanto_process.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

// A directory of its own for each run, holding the script and its files.
struct RunDir : test_support::TempDirectory {
    RunDir() : TempDirectory("call") {}
};

// Runs the code as a script in its own directory; answers what it printed.
std::string run_script(const std::string& code, int* exit_code = nullptr) {
    // Declared before the process object, so it is destroyed after it: the directory outlives the
    // program that works with its files.
    RunDir dir;
    const std::string script = dir.path + "/t.vt";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before the program starts. The header line has to come first, since a script without one is
    // refused.
    std::ofstream(script) << "VANTO []\n" << code << "\n";
    VantoProcess p({"-qw", "--secure", "allow", script}, "", {"HOME=" + dir.path});
    // The output is read only after the wait, so it holds what was printed up to the program's
    // end.
    const int code_seen = p.wait();
    if (exit_code) *exit_code = code_seen;
    return p.output();
}

// The code is the script body under the header, and the output is compared whole. The script
// itself must exit with 0, so a case about a child's exit code prints that code instead of passing
// it on.
struct CallCase {
    const char* name;
    const char* code;
    const char* output;
};

// Names become test names, so they need to be unique and made of letters, digits and underscores.
// Most codes are a child's own, but a child ended by a signal gives 128 plus the signal: TERM is
// 15, so 143. Cases that compare text with CR or LF print it molded, so that "^/" shows each line
// feed that was kept or converted.
const CallCase call_cases[] = {
    {"no_options_answers_at_once", "print call {sleep 1}", "0\n"},
    {"the_exit_code", "print call/wait {sh -c 'exit 3'}", "3\n"},
    {"the_info_object", "print get in call/info/wait {sh -c 'exit 3'} 'exit-code", "3\n"},
    {"a_signal_is_128_plus_its_number", "print call/wait {sh -c 'kill -TERM $$'}", "143\n"},
    {"a_missing_program_is_127", "print call/wait {no-such-program-vanto}", "127\n"},
    {"shell_operators_go_to_the_shell", "o: copy {} call/output {echo a | tr a b} o prin o", "b\n"},
    {"shell_forces_the_shell", "o: copy {} call/shell/output {echo $0} o prin o", "/bin/sh\n"},
    {"a_direct_start_expands_nothing", "o: copy {} call/output {echo '$HOME' *} o prin o", "$HOME *\n"},
    {"text_output_gets_lf", "o: copy {} call/output {printf 'a\\r\\nb\\rc'} o print mold o", "\"a^/b^/c\"\n"},
    {"a_cr_waits_for_the_next_read",
     "o: copy {} call/output {sh -c \"printf 'a\\r'; sleep 0.2; printf '\\nb'\"} o print mold o", "\"a^/b\"\n"},
    {"binary_output_is_untouched", "o: copy #{} call/output {printf 'a\\r\\n'} o print mold o", "#{610D0A}\n"},
    {"output_goes_in_at_the_position",
     "o: {<>} call/output {printf x} next o print o", "<x>\n"},
    {"input_keeps_lf", "o: copy {} call/input/output {od -An -tx1} {x^/y} o print trim/all o", "780a79\n"},
    {"empty_input_ends_at_once", "o: copy {} call/input/output {cat} {} o print mold o", "\"\"\n"},
    {"eight_mb_into_a_binary", "o: copy #{} call/output {head -c 8388608 /dev/zero} o print length? o", "8388608\n"},
    {"eight_mb_through_cat",
     "d: make string! 8388608 insert/dup d {abcdefg^/} 1048576 o: copy {} call/input/output {cat} d o "
     "print [length? o o == d]",
     "8388608 true\n"},
    {"a_block_forms_one_command", "o: copy {} call/output [{printf '%s-'} 1 2.5 {x}] o print o", "1-2.5-x-\n"},
    {"a_file_in_a_block_is_one_word_and_runs_nothing",
     "f: to-file {it's a $(touch p)} o: copy {} call/output reduce [{printf '%s|'} f] o "
     "print [found? find o {/it's a $(touch p)|} exists? %p]",
     "true false\n"},
    {"error_to_a_file", "call/error {sh -c 'echo oops >&2'} %err.txt prin read %err.txt", "oops\n"},
    {"output_to_a_port", "p: open/write/new %o.txt call/output {printf abc} p close p print read %o.txt", "abc\n"},
    {"input_from_a_file_port",
     "write %in.txt {hello} p: open/read %in.txt o: copy {} call/input/output {cat} p o close p print o", "hello\n"},
    {"input_from_a_file", "write %in.txt {hi} o: copy {} call/input/output {cat} %in.txt o print o", "hi\n"},
    {"the_script_directory_is_the_childs",
     "o: copy {} call/output {pwd} o print (clean-path %./) = to-file join copy/part o find o newline {/}", "true\n"},
    {"unwaited_children_leave_no_zombie",
     "call {true} loop 100 [o: copy {} call/output {sh -c 'for c in $(cat /proc/$PPID/task/*/children); do "
     "cut -d\" \" -f3 /proc/$c/stat; done'} o if not find o {Z} [break] wait 0.05] print mold find o {Z}",
     "none\n"},
};

class Call : public testing::TestWithParam<CallCase> {};

TEST_P(Call, Runs) {
    const CallCase& c = GetParam();
    // Starts at a value that is no exit code, so a code that was not filled in cannot pass for 0.
    int code = -1;
    EXPECT_EQ(run_script(c.code, &code), c.output) << c.code;
    EXPECT_EQ(code, 0) << c.code;
}

INSTANTIATE_TEST_SUITE_P(Cli, Call, testing::ValuesIn(call_cases),
                         [](const testing::TestParamInfo<CallCase>& i) { return std::string(i.param.name); });

// 130 is 128 plus 2, the number of SIGINT. The exact output also shows that {ran on} was not
// printed, so the interrupt ended the whole --do expression and not just the call.
TEST(CliCall, CtrlCStopsAWaitingCall) {
    VantoProcess p({"-qw", "--secure", "allow", "--do", "print {ready} call/wait {sleep 10} print {ran on}"}, "");
    ASSERT_TRUE(p.wait_for_output("ready\n")) << p.output();
    // "ready" is printed before the call begins. The pause lets the child start, so that the
    // signal meets the wait and not the start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the signal is sent, so the measured time includes its delivery. The child
    // sleeps for 10 seconds, so an end within one second cannot come from the child finishing.
    const int64_t sent = clock_ms();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 130) << p.output();
    EXPECT_LT(p.ended_at - sent, 1000) << "the signal was seen late";
    EXPECT_EQ(p.output(), "ready\n(escape)\n");
}

// With break set to 'signal, Ctrl+C does not stop the script but wakes its wait. The first pick
// takes the [escape] event and the second finds none, so one signal queues one event. The script
// then runs to its end, hence exit code 0.
TEST(CliCall, WithBreakAsSignalCtrlCReachesTheSystemPort) {
    VantoProcess p({"-qw", "--do",
                    "system/console/break: 'signal print {ready} wait system/ports/system "
                    "print mold pick system/ports/system 1 print mold pick system/ports/system 1"},
                   "");
    ASSERT_TRUE(p.wait_for_output("ready\n")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "ready\n[escape]\nnone\n");
}

// The policy is asked on every call, so a refusal set after a call that ran
// still refuses the next one.
TEST(CliCall, AShellAtThrowRefusesEveryCall) {
    // The first call runs under the allowing policy and prints 0. After secure, each refused call
    // is an error that try catches, and its code, 514, is printed. The loop runs twice to show
    // that the first refusal does not use up the policy.
    const std::string out = run_script(
        "print call/wait {true} secure [shell throw] "
        "loop 2 [print get in disarm try [call/wait {true}] 'code]");
    EXPECT_EQ(out, "0\n514\n514\n");
}

// A closed output pipe ends the program quietly (SIGPIPE, 141), before a
// call as after one; a child that stops reading its input ends no one.
TEST(CliCall, AClosedOutputPipeEndsTheProgramTheSameAfterACall) {
    // The same program runs with and without an earlier call, and the status must be 141 both
    // times, which is 128 plus 13 for SIGPIPE.
    for (const char* before : {"", "call/wait {true} "}) {
        // popen starts sh, so bash is named for its PIPESTATUS, which gives the status of the
        // first program in the pipe, not that of head. The quotes nest: single ones around the
        // bash command, double ones around the --do text, braces for strings inside it. The loop
        // writes 100000 lines of 11 bytes, far more than a pipe buffers, so writing goes on after
        // head has left with its one byte.
        const std::string line = std::string("/bin/bash -c '") + VANTO_BINARY + " -qw --secure allow --do \"" + before +
                                 "loop 100000 [print {0123456789}]\" 2>&1 | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}'";
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char status[16] = {};
        // One byte is held back for the terminator, though the comparison uses the count read.
        const size_t n = fread(status, 1, sizeof status - 1, pipe);
        pclose(pipe);
        EXPECT_EQ(std::string(status, n), "141\n") << (*before ? "after a call" : "before any call");
    }
    int code = -1;
    // The child exits without reading, and a million characters are more than a pipe holds, so the
    // writing side meets a closed pipe. The call still answers the child's 0 and the script goes
    // on to print it.
    EXPECT_EQ(run_script("d: make string! 1000000 insert/dup d {x} 1000000 print call/input/wait {true} d", &code),
              "0\n");
    EXPECT_EQ(code, 0);
}

}  // namespace
