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
#include "support/temp_directory.h"

namespace mysql_test {

inline const char* const prelude =
    "err: func [code [block!] /local e] [\n"
    "    either error? set/any 'e try code [e: disarm e reduce [e/code e/arg1 e/arg2]] ['no-error]]\n";

inline test_support::CommandRun run_script(const std::string& url, const std::string& body) {
    const test_support::TempDirectory dir("mysql");
    if (dir.path.empty()) return {"no temporary directory", -1};
    dir.write("script.vt", "VANTO [Title: \"mysql test\"]\n" + std::string(prelude) + "db: open " + url + "\n" + body + "\n");
    return test_support::run_command("cd '" + dir.path + "' && HOME='" + dir.path + "' " VANTO_BINARY " -qw script.vt");
}

}  // namespace mysql_test
