#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/errors.h"

namespace {

constexpr const char* BEFORE_ERRORS = "VANTO_TEST_BEFORE_ERROR_SYSTEM";

// Runs one test of this binary again in a process whose error system was
// never set up (the test runner leaves it out when the variable is set).
void run_before_error_system(const char* test) {
    setenv(BEFORE_ERRORS, "1", 1);
    const std::string filter = std::string("--gtest_filter=") + test;
    execl("/proc/self/exe", "unit_tests", filter.c_str(), static_cast<char*>(nullptr));
    std::_Exit(99);
}

TEST(FatalBeforeBoot, RaiseIsBootError) {
    if (std::getenv(BEFORE_ERRORS)) raise_error(ERR_NO_VALUE);
    EXPECT_EXIT(run_before_error_system("FatalBeforeBoot.RaiseIsBootError"), testing::ExitedWithCode(100),
                "VANTO Internal Error: Boot error: 300\n\nProgram terminated abnormally\\.\nThis should never happen\\.\n");
}

TEST(Fatal, TextsAndCodes) {
    struct Case {
        const char* name;
        int code;
        int64_t a, b, c;
        const char* pattern;
    } cases[] = {
        {"a table entry with its argument", FATAL_NO_MEMORY, 5000000000, 0, 0,
         "^VANTO Internal Error: Not enough memory \\(wanted 5000000000\\)\n\n"},
        {"three arguments", FATAL_BAD_WIDTH, 16, 1, 47, "Invalid series width 16 was 1 \\(type 47\\)"},
        {"a numbered code", FATAL_ROOT_FULL, 0, 0, 0, "^VANTO Internal Error: #401\n\nProgram terminated"},
        {"the trace buffer code", FATAL_NO_TRACE_BUFFER, 0, 0, 0, "Error: #411\n"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(fatal_error(c.code, c.a, c.b, c.c), testing::ExitedWithCode(100), c.pattern) << c.name;
}

TEST(Fatal, CorruptDatatypeDumpsTheCell) {
    Value cells[16] = {};
    Value& bad = cells[8];
    bad.type = 99;
    bad.w1 = 0x41424344;  // "DCBA" in memory order
    // The dump starts 64 bytes before the cell, so its fifth line is the cell.
    EXPECT_EXIT(fatal_corrupt_datatype(&bad, 7), testing::ExitedWithCode(100),
                "([0-9A-F]{8,} 00000000 00000000 00000000 00000000 \\.{16}\n){4}"
                "[0-9A-F]{8,} 63000000 44434241 00000000 00000000 c\\.\\.\\.DCBA\\.{8}\n"
                "([0-9A-F]{8,} [0-9A-F ]{36}.{16}\n){5}"
                "VANTO Internal Error: Corrupt datatype: 99 at 7\n");
}

TEST(Fatal, DumpOfUnmappedMemoryDoesNotFault) {
    EXPECT_EXIT(
        {
            hex_dump(reinterpret_cast<const void*>(uintptr_t{16}));
            std::_Exit(3);
        },
        testing::ExitedWithCode(3), "^00000010 \\?\\?\\?\\?\\?\\?\\?\\? ");
}

}  // namespace
