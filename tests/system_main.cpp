// The tests of the whole system in one process: it boots once, as the program
// does, on the interpreter thread, before any test runs.
#include <gtest/gtest.h>

#include "platform/interp_thread.h"
#include "support/whole_system.h"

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
    boot_whole_system();
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
    Args a{argc, argv};
    return run_on_interpreter_thread(run_tests, &a);
}
