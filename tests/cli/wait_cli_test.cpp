// wait, Ctrl+C and the end of a session, seen from outside the program.
#include <gtest/gtest.h>

#include <thread>

#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

struct SignalCase {
    const char* name;
    const char* code;  // run after printing "ready"
    int signal;
    int exit_code;
    const char* output;  // after "ready\n"
};

const SignalCase signal_cases[] = {
    {"ctrl_c_stops_a_wait", "wait 10", SIGINT, 130, "(escape)\n"},
    {"ctrl_c_stops_a_loop", "loop 2000000000 [1 + 1]", SIGINT, 130, "(escape)\n"},
    {"termination_ends_the_session", "wait 10", SIGTERM, 143, "(escape)\n"},
    {"hang_up_ends_the_session", "loop 2000000000 [1 + 1]", SIGHUP, 129, "(escape)\n"},
    {"the_escape_text_is_the_consoles", "system/console/escape: {stopped} wait 10", SIGINT, 130, "stopped\n"},
    {"ctrl_c_stops_a_parse_rule_that_moves_back", "parse {ab} [some [skip | to 1]]", SIGINT, 130, "(escape)\n"},
    {"termination_stops_a_parse_rule_that_moves_back", "parse {ab} [some [skip | to 1]]", SIGTERM, 143,
     "(escape)\n"},
};

class Signals : public testing::TestWithParam<SignalCase> {};

TEST_P(Signals, StopTheRunAtOnce) {
    const SignalCase& c = GetParam();
    VantoProcess p({"-qw", "--do", std::string("print {ready} ") + c.code + " print {ran on}"}, "");
    ASSERT_TRUE(p.wait_for_output("ready\n")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t sent = clock_ms();
    p.signal(c.signal);
    EXPECT_EQ(p.wait(), c.exit_code) << p.output();
    EXPECT_LT(p.ended_at - sent, 1000) << "the signal was seen late";
    EXPECT_EQ(p.output(), std::string("ready\n") + c.output);
}

INSTANTIATE_TEST_SUITE_P(Cli, Signals, testing::ValuesIn(signal_cases),
                         [](const testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

TEST(CliSignals, WithBreakOffCtrlCLetsTheRunGoOn) {
    VantoProcess p({"-qw", "--do", "system/console/break: false print {ready} wait 0.5 print {ran on}"}, "");
    ASSERT_TRUE(p.wait_for_output("ready\n")) << p.output();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "ready\nran on\n");
}

// A signal that is already waiting when the program starts reaches it at its
// first look at the event loop, in the middle of the boot: the run ends with
// the signal's code and the shutdown copes with a system half made.
TEST(CliSignals, ASignalDuringTheBootEndsTheProgramCleanly) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, code] : cases) {
        const std::string out = testing::TempDir() + "vanto_boot_signal_" + std::to_string(getpid());
        const pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "rb", stdin);
            freopen(out.c_str(), "wb", stdout);
            dup2(1, 2);
            // Blocked and pending across exec: the program meets it once it
            // reads its signals. Sent to the process, not to this thread,
            // as from outside: the program reads them on a thread of its own.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            sigprocmask(SIG_SETMASK, &one, nullptr);
            kill(getpid(), signal);
            execl(VANTO_BINARY, VANTO_BINARY, "-qw", "--do", "print {ran}", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string shown = test_support::read_whole(out);
        std::remove(out.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << strsignal(signal) << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), code) << strsignal(signal) << ": " << shown;
        EXPECT_EQ(shown.find("ran"), std::string::npos) << strsignal(signal) << ": " << shown;
    }
}

// A console line read waits in the event loop, so a termination is seen there too.
TEST(CliSignals, TerminationReachesAProgramReadingItsInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string out = testing::TempDir() + "vanto_read_" + std::to_string(getpid());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        freopen(out.c_str(), "wb", stdout);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl(VANTO_BINARY, VANTO_BINARY, "-q", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    // The prompt shows once the program is past start-up and reading.
    const int64_t start = clock_ms();
    std::string shown;
    // The graphical edition's banner comes first.
    while (shown.find(">> ") == std::string::npos && clock_ms() - start < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = test_support::read_whole(out);
    }
    EXPECT_EQ(shown.size() >= 3 ? shown.substr(shown.size() - 3) : shown, ">> ");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[1]);
    std::remove(out.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
}

// Times are checked against what the program itself measures, so start-up
// does not count; the bounds are loose, only a wait of the wrong length fails.
struct TimeCase {
    const char* value;
    int64_t least_ms, most_ms;
};

const TimeCase time_cases[] = {
    {"0", 0, 50},        {"[]", 0, 50},        {"none", 0, 50},      {"-3", 0, 50},
    {"0.25", 250, 600},  {"1.5", 1500, 2000},  {"0:00:02", 2000, 2500},
    {"[0 0.3]", 300, 700},  // a later time-out replaces a zero one
};

TEST(CliWait, TimeOutsWaitAsLongAsTheySayAndAnswerNone) {
    std::string code = "foreach v [";
    for (const TimeCase& c : time_cases) code += std::string("{") + c.value + "} ";
    code += "] [t: now/precise r: wait do v print [mold r to integer! 1000 * to decimal! difference now/precise t]]";
    VantoProcess p({"-qw", "--do", code}, "");
    EXPECT_EQ(p.wait(), 0) << p.output();
    std::istringstream lines(p.output());
    for (const TimeCase& c : time_cases) {
        std::string result;
        int64_t took = -1;
        lines >> result >> took;
        EXPECT_EQ(result, "none") << c.value;
        EXPECT_GE(took, c.least_ms) << c.value;
        EXPECT_LE(took, c.most_ms) << c.value;
    }
}

}  // namespace
