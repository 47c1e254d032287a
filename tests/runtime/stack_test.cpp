#include "runtime/stack.h"

#include <gtest/gtest.h>

#include <climits>

#include "runtime/errors.h"

namespace {

// Dives, swallowing the stack error: once reported, the margin zone is passed
// silently, so only the hard limit stops the dive.
void dive(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    try {
        check_stack();
    } catch (const ScriptError&) {
    }
    if (depth < INT32_MAX) dive(depth + 1);
    frame[1] = frame[0];  // work after the call keeps it from becoming a loop
}

TEST(Stack, PastTheHardLimitIsFatal) {
    EXPECT_EXIT(dive(0), testing::ExitedWithCode(100), "VANTO Internal Error: Stack overflow");
}

// Stops at the first stack error and answers the depth where it came.
uint64_t depth_of_first_error() {
    volatile char frame[4096];
    frame[0] = 1;
    try {
        check_stack();
    } catch (const ScriptError& e) {
        return error_code(e.error) == ERR_STACK_OVERFLOW ? stack_depth() : 0;
    }
    const uint64_t found = frame[0] ? depth_of_first_error() : 0;
    frame[1] = frame[0];
    return found;
}

TEST(Stack, ErrorComesOnceInTheMarginAndAgainAfterLeavingIt) {
    const uint64_t first = depth_of_first_error();
    EXPECT_GT(first, 0u);
    EXPECT_GT(depth_of_first_error(), 0u) << "back below the margin, the error is raised again";
}

}  // namespace
