// The graphical edition's start-up: the banner, the desktop preferences and
// user.vt from the Lumo root, a URL script served from the download cache,
// and the per-user key that seals stored passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::VantoProcess;

// A fresh account: its Lumo root is the data folder the start-up makes.
struct Account {
    std::string home;
    std::string root;
    Account() {
        home = testing::TempDir() + "vanto_lumo_XXXXXX";
        if (!mkdtemp(home.data())) home.clear();
        root = home + "/data/vanto/";
        std::filesystem::create_directories(root + "desktop");
    }
    ~Account() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::vector<std::string> env() const {
        return {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config", "DISPLAY="};
    }
    void write(const std::string& path, const std::string& text) const { std::ofstream(root + path) << text; }
};

mode_t mode_of(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(CliLumoStartup, TheConsoleShowsTheBannerAndAnEmptyLineBeforeThePrompt) {
    Account a;
    VantoProcess p({"-q"}, "print 1 + 1\n", a.env());
    EXPECT_EQ(p.wait(), 0) << p.output();
    const std::string out = p.output();
    EXPECT_EQ(out.rfind("VANTO/Lumo ", 0), 0u) << out;
    EXPECT_NE(out.find("\nCopyright its authors. All rights reserved.\n\n\nType desktop to start the Dudorid.\n>> 2\n"),
              std::string::npos)
        << out;
}

TEST(CliLumoStartup, WithoutAWindowTheOutputStaysQuietForPipes) {
    Account a;
    VantoProcess p({"-qw", "--do", "print 1"}, "", a.env());
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "1\n");
}

TEST(CliLumoStartup, PreferencesAndUserVtComeFromTheLumoRoot) {
    Account a;
    a.write("desktop/prefs.vt", "VANTO [Title: \"User Preferences\"]\nname: \"Pref Name\"\nwindow-offset: 5000x5000\n");
    a.write("user.vt", "VANTO []\nprint \"root user.vt\"\n");
    std::ofstream(a.home + "/user.vt") << "VANTO []\nprint \"home user.vt\"\n";
    VantoProcess p({"-qw", "--do", "print [user-prefs/name user-prefs/window-offset]"}, "", a.env());
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "root user.vt\nPref Name 704x448\n");
}

TEST(CliLumoStartup, AUrlScriptRunsFromTheCacheWhenItsVersionIsRecentEnough) {
    Account a;
    std::filesystem::create_directories(a.root + "public/cache.test/app");
    a.write("public/cache.test/app/run.vt",
            "VANTO [Version: 1.2.3]\nprint \"from the cache\"\n"
            "print system/options/path\n");
    VantoProcess p({"-qw", "--version", "1.2.0", "http://cache.test/app/run.vt"}, "", a.env());
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "from the cache\n" + a.root + "public/cache.test/app/\n");
}

TEST(CliLumoStartup, TheSealingKeyIsPrivateAndAnExposedKeyIsNotUsed) {
    Account a;
    const char* save = "ctx-prefs/prefs-file: join lumo-root %p.vt user-prefs/pass: {s3cret} ctx-prefs/save-prefs "
                       "print found? find read ctx-prefs/prefs-file {pass: #}";
    VantoProcess sealed({"-qw", "--do", save}, "", a.env());
    EXPECT_EQ(sealed.wait(), 0) << sealed.output();
    EXPECT_EQ(sealed.output(), "true\n");
    EXPECT_EQ(mode_of(a.home + "/config/vanto/prefs.key"), 0600u);
    EXPECT_EQ(mode_of(a.home + "/config/vanto"), 0700u);
    EXPECT_EQ(std::filesystem::file_size(a.home + "/config/vanto/prefs.key"), 32u);

    VantoProcess opened({"-qw", "--do", "ctx-prefs/prefs-file: join lumo-root %p.vt print get in ctx-prefs/load-prefs 'pass"},
                        "", a.env());
    EXPECT_EQ(opened.wait(), 0) << opened.output();
    EXPECT_EQ(opened.output(), "s3cret\n");

    chmod((a.home + "/config/vanto/prefs.key").c_str(), 0644);
    VantoProcess exposed({"-qw", "--do", "ctx-prefs/prefs-file: join lumo-root %p.vt print get in ctx-prefs/load-prefs 'pass"},
                         "", a.env());
    EXPECT_EQ(exposed.wait(), 0) << exposed.output();
    EXPECT_EQ(exposed.output(), "none\n");
}

// The field's line in a saved preferences file.
std::string field_line(const std::string& text, const std::string& field) {
    const size_t at = text.find("\n" + field + ": ");
    return at == std::string::npos ? "(no " + field + ")" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// With the key opened to others, a save keeps the sealed passwords it cannot
// open as they stand, writes no new one in the clear and says so on standard
// error; once the key is private again the old passwords open.
TEST(CliLumoStartup, AnExposedKeyKeepsTheSealedPasswordsOnSave) {
    Account a;
    const std::string prefs = a.root + "p.vt", key = a.home + "/config/vanto/prefs.key";
    const std::string file = "ctx-prefs/prefs-file: join lumo-root %p.vt ";
    VantoProcess first({"-qw", "--do", file + "user-prefs/pass: {s3cret} user-prefs/proxy-pass: {pr0xy} ctx-prefs/save-prefs"},
                       "", a.env());
    ASSERT_EQ(first.wait(), 0) << first.output();
    const std::string sealed = test_support::read_whole(prefs);
    ASSERT_EQ(field_line(sealed, "pass").rfind("pass: #{", 0), 0u) << sealed;

    chmod(key.c_str(), 0644);
    std::string env;
    for (const std::string& e : a.env()) env += e + " ";
    const std::string save = file + "ctx-prefs/load-prefs user-prefs/name: {Bo} user-prefs/proxy-pass: {n3w} "
                                    "ctx-prefs/save-prefs print {saved}";
    const test_support::CommandRun run = test_support::read_command(
        "env " + env + VANTO_BINARY + " -qw --do '" + save + "' 2>" + a.home + "/err.txt </dev/null");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "saved\n");
    EXPECT_EQ(test_support::read_whole(a.home + "/err.txt"),
              "The preferences were saved without the new passwords (proxy-pass): the key that seals them is "
              "missing or not private.\n");
    const std::string saved = test_support::read_whole(prefs);
    EXPECT_EQ(field_line(saved, "name"), "name: \"Bo\"") << "the other fields are saved";
    EXPECT_EQ(field_line(saved, "pass"), field_line(sealed, "pass")) << "a sealed password that did not open";
    EXPECT_EQ(field_line(saved, "proxy-pass"), field_line(sealed, "proxy-pass")) << "a new one that could not be sealed";
    EXPECT_EQ(saved.find("n3w"), std::string::npos) << saved;

    chmod(key.c_str(), 0600);
    VantoProcess opened({"-qw", "--do", file + "p: ctx-prefs/load-prefs print [p/pass p/proxy-pass]"}, "", a.env());
    EXPECT_EQ(opened.wait(), 0) << opened.output();
    EXPECT_EQ(opened.output(), "s3cret pr0xy\n");
}

TEST(CliLumoStartup, LaunchThruStartsTheCachedScriptAsAProcessOfItsOwn) {
    Account a;
    std::filesystem::create_directories(a.root + "public/cache.test");
    a.write("public/cache.test/launched.vt", "VANTO []\nwrite join system/script/path %ran.txt \"yes\"\n");
    VantoProcess p({"-qw", "--secure", "allow", "--do", "launch-thru http://cache.test/launched.vt"}, "", a.env());
    EXPECT_EQ(p.wait(), 0) << p.output();
    const std::string ran = a.root + "public/cache.test/ran.txt";
    const int64_t until = test_support::clock_ms() + 20000;
    while (!std::filesystem::exists(ran) && test_support::clock_ms() < until) usleep(20000);
    EXPECT_TRUE(std::filesystem::exists(ran)) << p.output();
}

}  // namespace
