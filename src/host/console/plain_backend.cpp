// The console over standard handles that are no terminal (pipes, files):
// output goes to fd 1 as it is; fd 0 is read only while input is asked for,
// so a program started meanwhile sees the rest of it.
#include "host/console/backend.h"
#include "host/console/console.h"
#include "platform/event_loop.h"
#include "platform/tty.h"

namespace {

constexpr size_t READ_CHUNK = 4096;

void on_input(int fd, uint32_t ready, void*) {
    if (!(ready & (LOOP_READ | LOOP_HANGUP | LOOP_ERROR))) return;
    uint8_t bytes[READ_CHUNK];
    const long n = stdin_read(bytes, sizeof bytes);
    if (n == 0) {
        unwatch_fd(fd);
        set_console_input_ended(true);
        return;
    }
    if (n > 0) push_console_keys(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

void asking(bool on) {
    if (console_input_ended()) return;
    if (on) {
        stdout_flush();
        watch_fd(0, LOOP_READ, on_input, nullptr);
    } else {
        unwatch_fd(0);
    }
}

void show() {}

void pump() {
    stdout_flush();
    pump_loop();
}

void write_raw(const char* bytes, size_t n) { stdout_put(bytes, n); }

}  // namespace

const ConsoleBackend plain_backend = {
    "plain", nullptr, show, pump, stdout_flush, write_raw, asking, nullptr, nullptr, nullptr, nullptr, false, false,
};
