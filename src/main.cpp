// The vanto program: for now it sets up memory and exits.
#include "platform/interp_thread.h"
#include "runtime/memory.h"

// Memory lives until the process ends by design: no leak report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

int interpreter_main(void*) {
    init_memory();
    return 0;
}

}  // namespace

int main() { return run_on_interpreter_thread(interpreter_main, nullptr); }
