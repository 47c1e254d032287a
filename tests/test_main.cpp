// Unit tests run on the interpreter thread (its large stack and stack base),
// with memory set up once for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/interp_thread.h"
#include "runtime/memory.h"
#include "runtime/dispatch.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"
#include "support/error_catalogue.h"

// Memory lives until the process ends by design: no leak report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

struct Args {
    int argc;
    char** argv;
};

int run_tests(void* p) {
    auto* a = static_cast<Args*>(p);
    testing::InitGoogleTest(&a->argc, a->argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    init_memory();
    init_trace_buffers();
    init_evaluator();
    init_datatype_table();
    // A fatal-error test runs one test again in a process without errors.
    if (!std::getenv("VANTO_TEST_BEFORE_ERROR_SYSTEM")) fixture::install_error_catalogue();
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    Args a{argc, argv};
    return run_on_interpreter_thread(run_tests, &a);
}
