// The vanto program: the argument list becomes the options record, and the
// boot runs on the interpreter thread; its exit code is the program's.
#include <malloc.h>

#include "crypt/crypt_init.h"
#include "database/database_init.h"
#include "graphics/graphics_init.h"
#include "host/host_init.h"
#include "platform/event_loop.h"
#include "platform/interp_thread.h"
#include "platform/net_socket.h"
#include "runtime/boot.h"
#include "runtime/options.h"

// Memory lives until the process ends by design: no leak report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

struct Start {
    int argc;
    const char* const* argv;
    OptionsRecord options;
};

int interpreter_main(void* p) {
    auto* start = static_cast<Start*>(p);
    init_host();
    init_database();
    init_graphics();
    init_crypt();
    return boot_main(start->options, start->argc, start->argv);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves them to the loop.
    block_loop_signals();
    // Image pixels run to tens of megabytes. Served from the heap and kept
    // there when freed, they are reused instead of mapped afresh, which costs
    // a page fault per 4 KB on first touch.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The interpreter thread does nearly all allocation. In an arena of its
    // own the heap grows a page per system call; the main arena grows in
    // large steps.
    mallopt(M_ARENA_MAX, 1);
    Start start{argc, argv, {}};
    parse_command_line(argc, argv, start.options);
    // A web server that starts the program as its FastCGI application hands
    // it the listening socket as standard input.
    if (net_take_inherited_listener()) start.options.flags |= OPT_FASTCGI | OPT_NO_WINDOW | OPT_QUIET;
    return run_on_interpreter_thread(interpreter_main, &start);
}
