// The vanto program: for now it sets up memory and exits.
#include "platform/interp_thread.h"
#include "runtime/memory.h"

namespace {

int interpreter_main(void*) {
    init_memory();
    return 0;
}

}  // namespace

int main() { return run_on_interpreter_thread(interpreter_main, nullptr); }
