/*
 * Checks how parse_command_line turns an argument vector into an OptionsRecord: flag bits, the
 * script's position, option values and security levels. The tests pass their arguments through
 * parse, which puts a program name in front and returns a fresh record, so one case can't affect
 * the next. The table of cases compares flags as whole values, so an extra bit fails a case too.
 */
#include "runtime/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

OptionsRecord parse(std::vector<const char*> args) {
    // The name takes index 0, so script_index counts the test's own arguments from 1: with -qw and
    // s.vt in front, the script is at 2.
    args.insert(args.begin(), "vanto");
    OptionsRecord o;
    parse_command_line(static_cast<int>(args.size()), args.data(), o);
    return o;
}

TEST(Options, FlagsAndScript) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        uint32_t flags;
        int32_t script_index;
    } cases[] = {
        {"no arguments: quiet, no script", {}, OPT_QUIET, 0},
        {"letters combine", {"-qw", "s.vt", "a", "b"}, OPT_QUIET | OPT_NO_WINDOW, 2},
        {"+q clears quiet", {"+q"}, 0, 0},
        {"cgi implies quiet and no window", {"--cgi"}, OPT_CGI | OPT_QUIET | OPT_NO_WINDOW, 0},
        {"long options ignore case", {"--NoWindow", "--TRACE"}, OPT_QUIET | OPT_NO_WINDOW | OPT_TRACE, 0},
        {"unknown long option asks for usage", {"--foo"}, OPT_QUIET | OPT_HELP, 0},
        {"unknown letter asks for usage", {"-x"}, OPT_QUIET | OPT_HELP, 0},
        {"-- ends options: no script", {"--", "-w", "b"}, OPT_QUIET, 1},
        {"the first plain argument is the script", {"a.vt", "-w"}, OPT_QUIET, 1},
        {"--script takes the next argument", {"--script", "x.vt", "--trace"}, OPT_QUIET, 2},
        {"install options", {"-iu", "+i", "--no-restart", "--nolumotop"},
         OPT_QUIET | OPT_NO_INSTALL | OPT_UNINSTALL | OPT_REINSTALL | OPT_NO_RESTART | OPT_NO_DESKTOP, 0},
    };
    for (const Case& c : cases) {
        const OptionsRecord o = parse(c.args);
        EXPECT_EQ(o.flags, c.flags) << c.name;
        EXPECT_EQ(o.script_index, c.script_index) << c.name;
    }
}

TEST(Options, ValuesOfOptions) {
    const OptionsRecord o = parse({"--do", "quit/return 7", "--server", "srv", "--version", "1.2.3"});
    EXPECT_TRUE(o.has_do_arg);
    EXPECT_EQ(o.do_arg, "quit/return 7");
    EXPECT_EQ(o.server, "srv");
    EXPECT_EQ(o.boot_version, "1.2.3");
    EXPECT_FALSE(parse({"--do"}).has_do_arg) << "an option without its value is ignored";
}

TEST(Options, SecurityLevels) {
    const OptionsRecord s = parse({"-s"});
    EXPECT_EQ(s.security.net, 1);
    // The level is repeated in three hex digits of file, while net holds it once: -s gives 1 and
    // 0x111, +s gives 2 and 0x222.
    EXPECT_EQ(s.security.file, 0x111);
    EXPECT_TRUE(s.flags & OPT_SECURITY_GIVEN);

    // -l comes first here, and neither the later -s nor --secure moves the levels or sets the
    // given flag.
    const OptionsRecord locked = parse({"-l", "-s", "--secure", "allow"});
    EXPECT_EQ(locked.security.net, 0) << "-l keeps the defaults";
    EXPECT_FALSE(locked.flags & OPT_SECURITY_GIVEN);

    const OptionsRecord ask = parse({"+s"});
    EXPECT_EQ(ask.security.net, 2);
    EXPECT_EQ(ask.security.file, 0x222);

    const OptionsRecord level = parse({"--secure", "throw"});
    EXPECT_EQ(level.security.shell, 3);
    EXPECT_EQ(level.security.file, 0x333);

    const OptionsRecord typo = parse({"--secure", "alow"});
    EXPECT_TRUE(typo.flags & OPT_HELP);
    EXPECT_FALSE(typo.flags & OPT_SECURITY_GIVEN) << "a typo must not count as given levels";

    // Comparing the whole value also shows that neither the help flag nor the given flag was set.
    EXPECT_EQ(parse({"--secure"}).flags, OPT_QUIET) << "--secure as the last argument is ignored";
}

}  // namespace
