// Tables of script cases checked by the molded text of their results, as a
// torture test runs them: each row names what it proves.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "runtime/memory.h"
#include "support/molded.h"

namespace test_support {

struct MoldedCase {
    const char* name;
    const char* code;
    const char* expected;  // molded
};

// Runs each row through `run` (code -> result value) and compares the molded
// result; in torture mode the collector must have run meanwhile.
template <class Run>
void check_molded_cases(Run run, std::initializer_list<MoldedCase> table) {
    const uint32_t before = mem.collections;
    for (const MoldedCase& row : table) EXPECT_EQ(molded(run(row.code)), row.expected) << row.name << ": " << row.code;
    EXPECT_GT(mem.collections, before + 20) << "the collector ran";
}

}  // namespace test_support
