// The standard-handle ports of the no-window mode and the files that a
// failed write must leave as they were, run through the program itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/shell_command.h"
#include "support/whole_file.h"

namespace {

using ShellRun = test_support::CommandRun;

// Runs a shell command line in a fresh directory; `vanto` names the program.
class ProgramInDirectory : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "vanto_ports_XXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string read_file(const std::string& name) { return test_support::read_whole(dir_ + "/" + name); }
    std::string listing() {
        std::string names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names += e.path().filename().string() + " ";
        return names;
    }
    ShellRun shell(const std::string& line, bool with_stderr = true) {
        const std::string command = "cd " + dir_ + " && vanto() { " + VANTO_BINARY + " \"$@\"; }; " + line +
                                    (with_stderr ? " 2>&1" : "");
        return test_support::read_command("/bin/bash -c '" + command + "'");
    }
    std::string dir_;
};

using StdioPorts = ProgramInDirectory;

TEST_F(StdioPorts, InputIsALinesPortOverStandardInput) {
    write_file("s.vt", "VANTO []\nprint mold copy system/ports/input\n");
    const ShellRun run = shell("printf \"a\\r\\nb\" | vanto -qw s.vt");
    EXPECT_EQ(run.output, "[\"a\" \"b\"]\n");
    EXPECT_EQ(run.exit_code, 0);
}

// input over standard input answers what its body answers, however often
// it runs: CR LF, a lone CR, NUL and high bytes, a last line without a line
// end, none once the input has ended; the counts of stats/evals; and the body
// again once a word it uses or system/ports/input is another.
TEST_F(StdioPorts, InputAnswersWhatItsBodyAnswers) {
    write_file("f.txt", "a1\n");
    write_file("s.vt",
               "VANTO []\n"
               "counts: func [code /local a b] [stats/evals/clear do code a: stats/evals stats/evals/clear do code "
               "b: stats/evals either a = b [a] [reduce [a b]]]\n"
               "print mold reduce [counts [input] input]\n"
               "b: copy [] while [line: input] [append b line] print mold b\n"
               "print mold reduce [input input counts [input]]\n"
               "boot-pick: :pick pick: func [p n] [join {picked } n] print mold input pick: :boot-pick\n"
               "system/ports/input: open/lines %f.txt print mold reduce [input input]\n");
    const ShellRun run = shell("printf \"1\\n2\\n3\\r\\nb\\000c\\377\\r\\rlast\" | vanto -qw s.vt");
    EXPECT_EQ(run.output, "[[12 5 3] \"3\"]\n[\"b^@c\xFF\" \"\" \"last\"]\n[none none [12 5 3]]\n\"picked 1\"\n[\"a1\" \"a1\"]\n");
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(StdioPorts, OutputThatCannotBeWrittenEndsTheRunWithCode1) {
    const ShellRun run = shell("vanto -qw --do \"print 1\" >/dev/full 2>/dev/null", false);
    EXPECT_EQ(run.exit_code, 1);
    const ShellRun told = shell("vanto -qw --do \"print 1\" 2>&1 >/dev/full", false);
    EXPECT_NE(told.output.find("Error writing to port"), std::string::npos) << told.output;
    EXPECT_EQ(told.output.find("Error writing to port"), told.output.rfind("Error writing to port")) << told.output;
}

// Standard output to a pipe leaves in large pieces, yet a reader sees
// everything in the order it was made: a child's output, the report of an
// error and an exit come after what was printed before them.
struct OrderCase {
    const char* code;
    std::string output;
    int exit_code;
};

TEST_F(StdioPorts, OutputToAPipeKeepsItsPlaceBesideChildrenErrorsAndExits) {
    std::string more_than_a_buffer;
    for (int i = 0; i < 20000; i++) more_than_a_buffer += "0123456789";
    const OrderCase cases[] = {
        {"print {a} call/console/wait {echo b} prin {c} call/console/wait {echo d} print {e}", "a\nb\ncd\ne\n", 0},
        {"print {a} quit/return 3", "a\n", 3},
        {"prin {a} print [{b} 1 / 0]", "a** Math Error: Attempt to divide by zero\n** Near: [1 / 0]\n", 1},
        {"loop 20000 [prin {0123456789}] print {} call/console/wait {echo x}", more_than_a_buffer + "\nx\n", 0},
    };
    for (const OrderCase& c : cases) {
        const ShellRun run =
            shell(std::string("vanto -qw --secure allow --do \"") + c.code + "\" 2>&1 | cat; exit ${PIPESTATUS[0]}");
        if (c.output.size() < 1000) {
            EXPECT_EQ(run.output, c.output) << c.code;
        } else {
            EXPECT_EQ(run.output.size(), c.output.size()) << c.code;
            EXPECT_TRUE(run.output == c.output) << c.code << " ends " << run.output.substr(run.output.size() - 20);
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << c.code;
    }
}

// Whoever feeds a program through pipes may wait for its output first: a
// prompt is out before the input is read, and a line printed before a wait
// is out while the program waits.
TEST_F(StdioPorts, APipeReaderSeesPromptsBeforeReadsAndLinesBeforeWaits) {
    const ShellRun prompt = shell(
        "coproc V { vanto -qw --do \"prin {name? } print [{hello} input]\"; }; "
        "read -t 20 -d \"?\" -u ${V[0]} asked; echo Ann >&${V[1]}; read -t 20 -u ${V[0]} answer; "
        "echo \"[$asked][$answer]\"; wait $V_PID");
    EXPECT_EQ(prompt.output, "[name][hello Ann]\n");
    const ShellRun waiting = shell(std::string("coproc V { exec ") + VANTO_BINARY +
                                   " -qw --do \"print {ready} wait 60 print {late}\"; }; "
                                   "read -t 20 -u ${V[0]} line; kill $V_PID; echo \"[$line]\"");
    EXPECT_EQ(waiting.output, "[ready]\n");
}

// Every allocation collects: values made inside the port layer stay whole
// until they reach a script: a printed text (and each piece of one holding NUL
// bytes) while the output port copies it, the texts of a not-open error, a
// file's text split into lines, the position an error of a port stands near.
struct TortureCase {
    const char* code;
    const char* output;
};

const TortureCase torture_cases[] = {
    {"loop 2 [print enbase/base #{0123456789ABCDEF} 16 prin \"a^@b\" print mold [x \"y\"]]",
     "0123456789ABCDEF\nab[x \"y\"]\n0123456789ABCDEF\nab[x \"y\"]\n"},  // the console takes no NUL bytes
    {"write %t \"x\" p: open/seek %t close p e: disarm try [copy p] print [e/code e/arg1 e/arg2]",
     "501 port file://t\n"},
    {"write %t \"one^/two\" p: open/lines %t print mold copy p close p", "[\"one\" \"two\"]\n"},
    // The copy of the block the port was made from is gone when the missing read is reported.
    {"system/schemes: make system/schemes [plain: make object! [scheme: 'plain handler: make object! ["
     "init: func [port spec] [none] open: func [port] [none] close: func [port] [none]]]] "
     "e: disarm try [read [scheme: 'plain]] print [e/code e/arg1 mold e/near]",
     "323 read [read [scheme: 'plain]]\n"},
};

TEST_F(StdioPorts, ValuesSurviveACollectionAtEveryAllocation) {
    for (const TortureCase& c : torture_cases) {
        write_file("s.vt", std::string("VANTO []\nrecycle/torture\n") + c.code + "\n");
        const ShellRun run = shell("vanto -qw s.vt");
        EXPECT_EQ(run.output, c.output) << c.code;
        EXPECT_EQ(run.exit_code, 0) << c.code;
    }
}

// Under a file size limit of 64 KB, each way of replacing a file fails with
// 519 and leaves the old content byte for byte, and no new file beside it.
struct LimitCase {
    const char* name;
    const char* code;  // runs with %f holding the old content and big: 100 KB of text
};

const LimitCase limit_cases[] = {
    {"write", "write %f big"},
    {"write/append", "write/append %f big"},
    {"write/binary", "write/binary %f to binary! big"},
    {"buffered write-back", "p: open %f insert tail p big close p"},
    {"lines write-back", "p: open/lines %f insert tail p big close p"},
};

using WriteFailure = ProgramInDirectory;

TEST_F(WriteFailure, OldFileStaysWhole) {
    const std::string old(1000, 'o');
    for (const LimitCase& c : limit_cases) {
        write_file("f", old);
        write_file("s.vt", std::string("VANTO []\nbig: copy \"\" loop 10000 [insert tail big \"0123456789\"]\n") +
                               "e: try [" + c.code + "]\nprint either error? e [get in disarm e 'code] [\"written\"]\n");
        const ShellRun run = shell("ulimit -f 64; vanto -qw s.vt");
        EXPECT_EQ(run.output, "519\n") << c.name;
        EXPECT_EQ(read_file("f"), old) << c.name;
        EXPECT_EQ(listing().find(".f.vanto"), std::string::npos) << c.name << ": " << listing();
    }
}

TEST_F(WriteFailure, SmallFilesStillWriteUnderTheLimit) {
    write_file("s.vt", "VANTO []\nwrite %f \"new\" write/append %f \"er\" print read %f\n");
    const ShellRun run = shell("ulimit -f 64; vanto -qw s.vt");
    EXPECT_EQ(run.output, "newer\n");
    EXPECT_EQ(listing().find(".f.vanto"), std::string::npos) << listing();
}

// On a full file system (a 256 KB tmpfs in a mount namespace of the test's
// own, when the system lets it make one) the same holds.
TEST_F(WriteFailure, FullFileSystemKeepsOldFile) {
    write_file("s.vt",
               "VANTO []\nold: copy \"\" loop 100 [insert tail old \"0123456789\"] write %f old\n"
               "big: copy \"\" loop 30000 [insert tail big \"0123456789\"]\n"
               "foreach code [[write %f big] [write/append %f big] [p: open %f insert tail p big close p]] [\n"
               "  e: try code prin [either error? e [get in disarm e 'code] [\"written\"] equal? old read %f \"\"]]\n"
               "print mold read %./\n");
    const ShellRun mount = shell(std::string("mkdir small && unshare -rm /bin/bash -c \"mount -t tmpfs -o size=256k none small && "
                                             "cd small && cp ../s.vt . && ") + VANTO_BINARY + " -qw s.vt\"");
    if (mount.output.find("mount") != std::string::npos || mount.output.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no tmpfs: " << mount.output;
    EXPECT_EQ(mount.output, "519 true 519 true 519 true [%f %s.vt]\n");
}

// A buffered port still open at the end writes its content back then; when
// that fails, the old file stays, the failure is told on standard error,
// naming the file by its full path, and the run ends with code 1.
TEST_F(WriteFailure, WriteBackAtShutdownIsReported) {
    const std::string old(1000, 'o');
    for (const char* end : {"", "quit"}) {
        write_file("f", old);
        write_file("s.vt", std::string("VANTO []\nbig: copy \"\" loop 10000 [insert tail big \"0123456789\"]\n"
                                       "p: open %f append p big print \"left open\"\n") + end + "\n");
        const ShellRun run = shell("ulimit -f 64; vanto -qw s.vt 2>err.txt; echo $?; cat err.txt");
        EXPECT_EQ(run.output, "left open\n1\n** Access Error: Error writing to port\n** Near: [close %" + dir_ + "/f]\n")
            << "ending with " << (*end ? end : "the script's end");
        EXPECT_EQ(read_file("f"), old);
    }
}

// A file too large for a buffer of integer! size is refused before any of it is read.
TEST_F(WriteFailure, HugeFileIsRefusedBeforeReading) {
    write_file("s.vt", "VANTO []\nprint get in disarm try [read %huge] 'code\n"
                       "p: open/direct %huge print length? copy/part p 10 close p\n");
    const ShellRun run = shell("truncate -s 3G huge && vanto -qw s.vt");
    EXPECT_EQ(run.output, "316\n10\n");
}

// Past 2 GiB a position no longer fits an integer!: a seek port refuses the
// file at open, while a part of it and a direct port's stream still read.
TEST_F(WriteFailure, FilesPastTwoGibibytes) {
    write_file("s.vt", "VANTO []\nprint get in disarm try [open/seek %huge] 'code\n"
                       "print length? read/binary/part %huge 16\n"
                       "p: open/direct/binary/read %huge print length? copy/part p 16 close p\n");
    const ShellRun run = shell("truncate -s 5G huge && vanto -qw s.vt");
    EXPECT_EQ(run.output, "500\n16\n16\n");
}

// A seek write whose end would lie past an integer! position is refused
// (315) and the file keeps its size.
TEST_F(WriteFailure, ASeekWritePastAnIntegerPositionIsRefused) {
    write_file("s.vt", "VANTO []\np: open/seek %big print length? p\n"
                       "print get in disarm try [insert tail p {abcdef}] 'code\n"
                       "close p print size? %big\n");
    const ShellRun run = shell("truncate -s 2147483645 big && vanto -qw s.vt");
    EXPECT_EQ(run.output, "2147483645\n315\n2147483645\n");
}

// A part of a FIFO is answered once it has arrived, while its writer still holds it open.
TEST_F(WriteFailure, APartOfAFifoNeedsNoEnd) {
    write_file("s.vt", "VANTO []\nprint read/part %fifo 3\n");
    // The shell holds the FIFO open at both ends, so it never ends and no open blocks.
    const ShellRun run = shell("mkfifo fifo && exec 3<>fifo && printf abcdef >&3 && timeout 20 " +
                               std::string(VANTO_BINARY) + " -qw s.vt; echo $?");
    EXPECT_EQ(run.output, "abc\n0\n");
}

// A replaced file keeps its mode, and a link keeps pointing at it.
TEST_F(WriteFailure, ReplacementKeepsModeAndLinks) {
    write_file("real", "old");
    shell("chmod 640 real && ln -s real link");
    write_file("s.vt", "VANTO []\nwrite %link \"new\"\nprint read %real\n");
    const ShellRun run = shell("vanto -qw s.vt && stat -c %a real && test -L link && echo link");
    EXPECT_EQ(run.output, "new\n640\nlink\n");
}

// Within a sandbox (files refused but in the script's directory) a link
// leading out gives no way out: reads and writes through it are refused and
// the link stays a link, also one whose target does not exist yet, while the
// queries answer truthfully by every route.
TEST_F(WriteFailure, LinksOutOfASandbox) {
    std::filesystem::create_directory(dir_ + "/box");
    write_file("secret.txt", "secret");
    shell("cd box && ln -s ../secret.txt link && ln -s .. up && ln -s ../made.txt dangling");
    write_file("box/s.vt",
               "VANTO []\nsecure compose [file throw (what-dir) allow]\n"
               "code: func [b] [get in disarm try b 'code]\n"
               "print [code [read %link] code [write %link {x}] code [write %dangling {x}] code [read %../secret.txt]]\n"
               "print [exists? %../secret.txt exists? %up/secret.txt exists? %link size? %link size? %../secret.txt "
               "exists? %../missing.txt]\n");
    const ShellRun run = shell("vanto -qw box/s.vt && test -L box/link && test -L box/dangling && test ! -e made.txt && "
                               "cat secret.txt");
    EXPECT_EQ(run.output, "514 514 514 514\ntrue true true 6 6 false\nsecret");
}

// Deleting looks at each name alone: a name costs one removal and no
// listing of its directory, a missing name is 508, and delete-dir lists each
// directory once however many entries it holds (each delete once listed its
// whole directory again, so a tree of 100,000 files took hours). strace
// counts the directories opened and the removals, beyond those of a script
// that deletes nothing; a sandbox still refuses every name outside it.
using Deleting = ProgramInDirectory;

TEST_F(Deleting, EachNameCostsOneRemovalAndNoListing) {
    struct Case {
        const char* code;
        const char* expected;  // directories opened, removals, what the script printed, what is left of d
    };
    const Case cases[] = {
        {"delete %../d/f1", "0 1 . 301"},
        {"print code [delete %../d/missing]", "0 0 508 . 302"},
        {"delete/any %../d/f1?", "1 10 . 292"},
        // 301 unlinks and 3 rmdirs: sub/ is tried once before it is emptied.
        {"delete-dir %../d/", "2 304 . 0"},
        {"secure compose [file throw (what-dir) allow] print code [delete %../d/f1] delete-dir %../d/", "0 0 514 . 302"},
    };
    const auto traced = [this](const std::string& code) {
        shell("rm -rf d && mkdir -p d/sub && : > d/sub/x && for i in $(seq 300); do : > d/f$i; done && mkdir -p box");
        write_file("box/s.vt", "VANTO []\ncode: func [b] [get in disarm try b 'code]\n" + code + "\n");
        return shell("cd box && strace -f -qq -o ../trace -e trace=openat,unlink,unlinkat,rmdir " +
                     std::string(VANTO_BINARY) + " -qw --secure allow s.vt > ../out; cd .. && "
                     "echo $(grep -c O_DIRECTORY trace) $(grep -c -E \" (unlink|unlinkat|rmdir)\\(\" trace) "
                     "\"$(cat out)\" . $(find d 2>/dev/null | tail -n +2 | wc -l)").output;
    };
    int opened = 0, removed = 0;
    std::istringstream(traced("")) >> opened >> removed;
    for (const Case& c : cases) {
        std::istringstream counts(traced(c.code));
        int o = -1, r = -1;
        std::string rest;
        counts >> o >> r;
        std::getline(counts >> std::ws, rest);
        EXPECT_EQ(std::to_string(o - opened) + " " + std::to_string(r - removed) + " " + rest, c.expected) << c.code;
    }
}

}  // namespace
