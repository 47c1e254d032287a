// Database scripts run as a user runs them: a fresh directory per run, the
// ODBC driver and a data source defined in files of that directory (the
// driver manager reads them through ODBCSYSINI and ODBCINI), and the output.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell_command.h"
#include "support/temp_directory.h"

namespace db_test {

using Run = test_support::CommandRun;

// A directory of its own for one run.
struct RunDirectory : test_support::TempDirectory {
    RunDirectory() : TempDirectory("db") {}
};

using test_support::run_command;

// The script body (a header is added) in `dir`, with `testdb` a data source
// over dir/test.db through the SQLite driver, and `env` more assignments.
inline Run run_script(const RunDirectory& dir, const std::string& body, const std::string& env = "") {
    dir.write("odbcinst.ini", "[SQLite3]\nDescription=SQLite3\nDriver=" SQLITE_ODBC_DRIVER "\n");
    dir.write("odbc.ini", "[testdb]\nDriver=SQLite3\nDatabase=" + dir.file("test.db") + "\n");
    dir.write("script.vt", "VANTO [Title: \"database test\"]\n" + body + "\n");
    return run_command("cd '" + dir.path + "' && HOME='" + dir.path + "' ODBCSYSINI='" + dir.path + "' ODBCINI='" +
                       dir.file("odbc.ini") + "' " + env + " " + VANTO_BINARY + " -qw script.vt");
}

inline Run run_script(const std::string& body, const std::string& env = "") {
    RunDirectory dir;
    return run_script(dir, body, env);
}

}  // namespace db_test
