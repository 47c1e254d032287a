// The registry natives over the store, across runs of the program, as a user
// meets them: values survive, a killed writer tears nothing, a file that does
// not parse is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_directory.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

// Checks what the registry natives leave on disk and how they answer when the store is damaged,
// its writer is killed or the policy forbids them. ConfigDir owns a private configuration
// directory and starts a new process on each call of run, so a value set in one run and read in
// the next must have passed through the store. Tests that spoil the file or kill a writer judge
// the outcome from a later run.
struct ConfigDir : test_support::TempDirectory {
    ConfigDir() : TempDirectory("reg") {}
    std::string root_file(const char* root) const { return path + "/vanto/registry/" + root; }
    std::string run(const std::string& code, int* exit_code = nullptr) const {
        // Both directory variables point into the test's own directory, which keeps the user's
        // registry out of it. The two VANTO_ variables are there for values that name them between
        // percent signs.
        VantoProcess p({"-qw", "--secure", "allow", "--do", code}, "",
                       {"HOME=" + path, "XDG_CONFIG_HOME=" + path, "VANTO_TEST_DIR=" + path,
                        "VANTO_LONG=" + std::string(100, 'y')});
        const int c = p.wait();
        if (exit_code) *exit_code = c;
        return p.output();
    }
};

TEST(CliRegistry, KeysAndValuesOfEveryRootSurviveTheRun) {
    ConfigDir dir;
    EXPECT_EQ(dir.run(R"(
        print [create-reg/hkcr {.vt\ShellNew} set-reg/hkcr {.vt} {} {VANTO.Script}]
        print mold set-reg/hkcr {.vt} {EditFlags} #{00000000}
        print [create-reg/hklm {Software\VANTO\} set-reg/hklm {Software\VANTO} {Home} {/opt/vanto}]
        foreach [key root] [{a} hku {b} hkcc {c} hkdd] [
            do reduce [to-path reduce ['create-reg root] key]
            do reduce [to-path reduce ['set-reg root] key {x} join key {-value}]
        ]
        print [create-reg {Software\VANTO\Lumo} set-reg {Software\VANTO\Lumo} {Path} {%VANTO_TEST_DIR%/x}]
        print mold set-reg {no\such\key} {x} {y}
    )"),
              "true VANTO.Script\n#{00000000}\ntrue /opt/vanto\ntrue %VANTO_TEST_DIR%/x\nnone\n");
    // This run looks names up in another letter case than the first wrote them. The binary value
    // comes back as a string of its four bytes, and the path that set-reg answered unexpanded is
    // now expanded. The last delete-reg answers false while .vt still holds the key ShellNew.
    EXPECT_EQ(dir.run(R"(
        print get-reg/hkcr {.VT} {}
        print mold get-reg/hkcr {.vt} {editflags}
        print mold list-reg/hkcr {.vt}
        print mold list-reg/hkcr/values {.vt}
        print mold list-reg/hklm {software}
        print mold reduce [get-reg/hku {a} {x} get-reg/hkcc {b} {x} get-reg/hkdd {c} {x}]
        print mold reduce [get-reg/hkcu {a} {x} get-reg/hklm {a} {x}]
        print (get-reg {Software\VANTO\Lumo} {path}) = join get-env {VANTO_TEST_DIR} {/x}
        print mold list-reg/values {missing}
        print [exists-reg?/hkdd {c} delete-reg/hkdd {c} exists-reg?/hkdd {c} delete-reg/hkcr {.vt}]
    )"),
              "VANTO.Script\n{^@^@^@^@}\n[\"ShellNew\"]\n[\"\" \"EditFlags\"]\n[\"VANTO\"]\n"
              "[\"a-value\" \"b-value\" \"c-value\"]\n[none none]\ntrue\nnone\ntrue true false false\n");
    struct stat st{};
    ASSERT_EQ(stat((dir.path + "/vanto").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CliRegistry, GetRegReadsShortValuesOnly) {
    ConfigDir dir;
    // Stored text is answered up to 256 characters, expanded text up to a higher limit: ten names
    // grow to 10 * 100 = 1000 and are answered, eleven grow to 1100 and are not, though only 11 *
    // 12 = 132 characters are stored.
    EXPECT_EQ(dir.run(R"(
        create-reg {k}
        set-reg {k} {short} head insert/dup copy {} {x} 256
        set-reg {k} {long} head insert/dup copy {} {x} 257
        set-reg {k} {fits} head insert/dup copy {} {%VANTO_LONG%} 10
        set-reg {k} {grows} head insert/dup copy {} {%VANTO_LONG%} 11
        set-reg {k} {unknown} {%NO_SUCH_VANTO_VARIABLE%}
        print [length? get-reg {k} {short} mold get-reg {k} {long}]
        print [length? get-reg {k} {fits} mold get-reg {k} {grows}]
        print get-reg {k} {unknown}
    )"),
              "256 none\n1000 none\n%NO_SUCH_VANTO_VARIABLE%\n");
}

TEST(CliRegistry, AFileThatDoesNotParseIsLeftAsItIs) {
    ConfigDir dir;
    // The first run makes the directory, which ofstream would not create by itself.
    dir.run("create-reg {k}");
    const std::string file = dir.root_file("HKEY_CURRENT_USER");
    const std::string garbage = "vanto-registry 1\nK 1 9:k\n\xff";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << garbage;
    EXPECT_EQ(dir.run("print mold reduce [create-reg {j} exists-reg? {k} set-reg {k} {v} {x} get-reg {k} {v} "
                      "list-reg {} delete-reg {k}]"),
              "[false false none none none false]\n");
    EXPECT_EQ(test_support::read_whole(file), garbage);
}

TEST(CliRegistry, AWriterKilledMidWayLeavesTheOldFileOrTheNew) {
    ConfigDir dir;
    // A value big enough that each write takes a while.
    ASSERT_EQ(dir.run("create-reg {k} print set-reg {k} {v} {old}"), "old\n");
    // Short and million-character values alternate, and ready is printed before the first write,
    // so the kill lands somewhere in a stream of replacements.
    VantoProcess writer({"-qw", "--secure", "allow", "--do",
                         "big: head insert/dup copy {} {0123456789} 100000 print {ready} "
                         "n: 0 forever [n: n + 1 set-reg {k} {v} join {new-} n set-reg {k} {big} big]"},
                        "", {"HOME=" + dir.path, "XDG_CONFIG_HOME=" + dir.path});
    const int64_t start = clock_ms();
    while (writer.output().find("ready") == std::string::npos && clock_ms() - start < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer.signal(SIGKILL);
    EXPECT_EQ(writer.wait(), 128 + SIGKILL);
    // The number after new- depends on when the kill came, so it is cut off: new-57 prints new and
    // old prints old. A lost or torn value prints as something else and fails.
    const std::string seen = dir.run("v: get-reg {k} {v} print any [all [v find/match v {new-} {new}] v]");
    EXPECT_TRUE(seen == "new\n" || seen == "old\n") << seen;
}

TEST(CliRegistry, ARegistryAtThrowRefusesEveryNative) {
    ConfigDir dir;
    // The key is made before the policy tightens, so the refusals concern a key that exists.
    EXPECT_EQ(dir.run(R"(
        print create-reg {k}
        secure [registry throw]
        foreach code [[create-reg {k}] [exists-reg? {k}] [delete-reg {k}] [set-reg {k} {v} {x}]
                      [get-reg {k} {v}] [list-reg {k}] [create-reg {k}]] [
            prin [get in disarm try code 'code ""]
        ]
        print ""
    )"),
              "true\n514 514 514 514 514 514 514 \n");
}

}  // namespace
