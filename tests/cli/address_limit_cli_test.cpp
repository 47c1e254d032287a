// The program under a limit on its address space (ulimit -v, as containers,
// shared hosts and CI jobs set one): it starts, and a table that fills is the
// ordinary out-of-memory error, which a script catches and goes on from.
#include <gtest/gtest.h>

#include <string>

#include "cli/program_run.h"

namespace {

using cli_test::run_vanto;
using cli_test::write_temp;

// Two gigabytes of address space, in ulimit's kilobytes.
constexpr const char* LIMIT = "ulimit -v 2097152 && ";

struct FillCase {
    const char* name;
    const char* make_one;  // what each step keeps, until a table is full
};

TEST(CliAddressLimit, StartsAndAFullTableIsTheOutOfMemoryError) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's shadow memory alone passes any such limit";
#endif
    const std::string hello = write_temp("limit_hello.vt", "VANTO [] print {started} quit/return 3\n");
    // The limit on the whole address space, and the one on data (private
    // writable mappings, which reserved address space is).
    for (const char* limit : {LIMIT, "ulimit -d 2097152 && "}) {
        const auto started = run_vanto("-qw " + hello, "", "", limit);
        EXPECT_EQ(started.exit_code, 3) << limit << "\n" << started.output;
        EXPECT_EQ(started.output, "started\n") << limit;
    }

    const FillCase cases[] = {
        {"series headers", "make string! 0"},
        {"frame nodes", "context []"},
        {"data pool segments", "make string! 200"},
    };
    for (const FillCase& c : cases) {
        // Each step goes through a native, so that no function's frame keeps
        // the block once it is let go.
        const std::string script = write_temp(
            "limit_fill.vt", std::string("VANTO []\n"
                                         "b: make block! 0\n"
                                         "r: try [forever [insert tail b ") +
                                 c.make_one +
                                 " none]]\n"
                                 "print [get in disarm r 'code 100000 < length? b]\n"
                                 "b: none recycle\n"
                                 "b: make block! 0 loop 100000 [insert tail b " +
                                 c.make_one + "] print length? b\n");
        const auto run = run_vanto("-qw " + script, "", "", LIMIT);
        EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output, "316 true\n100000\n") << c.name;
    }
}

}  // namespace
