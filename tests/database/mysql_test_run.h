// Scripts of the mysql port run as a user runs them, in a fresh directory:
// `err` answers an error's code and arguments (or no-error), and `db` is
// the connection port of the URL (or spec) given.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell_command.h"

namespace mysql_test {

inline const char* const prelude =
    "err: func [code [block!] /local e] [\n"
    "    either error? set/any 'e try code [e: disarm e reduce [e/code e/arg1 e/arg2]] ['no-error]]\n";

inline test_support::CommandRun run_script(const std::string& url, const std::string& body) {
    std::string dir = testing::TempDir() + "vanto_mysql_XXXXXX";
    if (!mkdtemp(dir.data())) return {"no temporary directory", -1};
    std::ofstream(dir + "/script.vt", std::ios::binary)
        << "VANTO [Title: \"mysql test\"]\n" << prelude << "db: open " << url << "\n" << body << "\n";
    const auto run = test_support::run_command("cd '" + dir + "' && HOME='" + dir + "' " VANTO_BINARY " -qw script.vt");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return run;
}

}  // namespace mysql_test
