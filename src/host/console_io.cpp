// The console streams over the process's standard handles.
#include "host/console_io.h"

#include <cstdio>

#include "host/console_status.h"
#include "platform/event_loop.h"
#include "platform/tty.h"

namespace {

std::string* output_capture;
ConsoleStreams streams;
bool input_ready;

void on_input_ready(int, uint32_t, void*) { input_ready = true; }

// A read that would block waits in the event loop, so that signals are seen
// meanwhile. Answers the console status that ended the wait, or 0 once input
// (or its end) is there. Ctrl+C at a console only clears the line's wait.
int32_t wait_for_input() {
    if (stdin_has_buffered_input()) return CONSOLE_NORMAL;
    input_ready = false;
    watch_fd(0, LOOP_READ, on_input_ready, nullptr);
    int32_t status = console_status();
    while (!input_ready) {
        if (status == CONSOLE_ESCAPE && console_attached()) {
            print_escape_message();
        } else if (status != CONSOLE_NORMAL) {
            break;
        }
        run_loop(-1);
        status = console_status();
    }
    unwatch_fd(0);
    return input_ready ? CONSOLE_NORMAL : status;
}

}  // namespace

void write_output(const char* bytes, size_t n) {
    if (n == 0) return;
    if (output_capture) {
        output_capture->append(bytes, n);
        return;
    }
    if (streams.write) {
        streams.write(bytes, n);
        return;
    }
    std::fwrite(bytes, 1, n, stdout);
    std::fflush(stdout);
}

void set_console_streams(const ConsoleStreams& given) { streams = given; }

int32_t read_input_line(Series* buffer) {
    if (streams.read_line) return streams.read_line(buffer);
    // A line longer than an integer! can count is cut there; the rest stays
    // for the next read.
    constexpr int64_t LINE_LIMIT = INT32_MAX;
    int64_t length = 0;
    if (wait_for_input() != CONSOLE_NORMAL) return -3;
    int c = std::getc(stdin);
    if (c == EOF) return -3;
    char chunk[256];
    size_t used = 0;
    while (c != EOF && c != '\n' && length < LINE_LIMIT) {
        chunk[used++] = static_cast<char>(c);
        length++;
        if (used == sizeof chunk) {
            append_series(buffer, chunk, static_cast<uint32_t>(used));
            used = 0;
        }
        c = std::getc(stdin);
    }
    if (used) append_series(buffer, chunk, static_cast<uint32_t>(used));
    if (c != EOF && c != '\n') std::ungetc(c, stdin);
    return static_cast<int32_t>(length);
}

std::string* set_output_capture(std::string* capture) {
    std::string* before = output_capture;
    output_capture = capture;
    return before;
}
