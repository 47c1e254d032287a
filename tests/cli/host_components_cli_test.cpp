// The host components at start-up on a fresh account: no installer, the data
// directory as the Lumo root, no mail or proxy settings found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_directory.h"
#include "support/vanto_process.h"

namespace {

using test_support::VantoProcess;

struct EmptyHome : test_support::TempDirectory {
    EmptyHome() : TempDirectory("home") {}
};

TEST(CliHostComponents, AFreshHomeStartsWithoutTheInstaller) {
    EmptyHome home;
    VantoProcess p({"-qw", "--do", "print lumo-root print system/options/home"}, "",
                   {"HOME=" + home.path, "XDG_DATA_HOME=", "XDG_CONFIG_HOME="});
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), home.path + "/.local/share/vanto/\n" + home.path + "/\n");
    struct stat st{};
    EXPECT_EQ(stat((home.path + "/.local/share/vanto").c_str(), &st), 0);
}

TEST(CliHostComponents, TheDataDirectoryFollowsXdgDataHome) {
    EmptyHome home;
    VantoProcess p({"-qw", "--do", "print lumo-root"}, "", {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path + "/data"});
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), home.path + "/data/vanto/\n");
}

TEST(CliHostComponents, NoMailOrProxySettingsGiveNones) {
    EmptyHome home;
    VantoProcess p({"-qw", "--secure", "allow", "--do", "set-net: func [settings] [print mold settings] print get-net-info"}, "",
                   {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path});
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_EQ(p.output(), "[none none none none none none]\ntrue\n");
}

// The wizard needs the layout dialect, so asking for it is refused.
TEST(CliHostComponents, TheInstallerWizardIsNotAvailable) {
    EmptyHome home;
    for (const char* option : {"--reinstall", "--uninstall"}) {
        VantoProcess p({"-qw", option, "--do", "print {ran}"}, "", {"HOME=" + home.path});
        EXPECT_EQ(p.wait(), 1) << option;
        EXPECT_NE(p.output().find("Feature not available in this VANTO"), std::string::npos) << p.output();
        EXPECT_EQ(p.output().find("ran"), std::string::npos) << p.output();
    }
}

}  // namespace
