// What the runtime asks of the console. The host fills these before the
// boot; without them (tests of the runtime alone) output goes to standard
// output and input has ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/series.h"

// The console status word.
constexpr int32_t CONSOLE_NORMAL = 0;
constexpr int32_t CONSOLE_ESCAPE = -2;
constexpr int32_t CONSOLE_CLOSED = -3;  // the session ended; never reset

struct ConsoleHooks {
    // The bytes of print and the error printer.
    void (*write)(const char* bytes, size_t n);
    // One input line appended (without its line end): its length, or a
    // status: -2 Escape, -3 the input or the console ended.
    int32_t (*read_line)(Series* buffer);
    // One REPL command: lines are read while brackets, braces or a string
    // stay open; the total length, or a status as above.
    int32_t (*read_command)(Series* buffer);
    // The console status after letting pending input in: 0, -2 or -3.
    int32_t (*poll_status)();
    // Escape seen: the status back to normal and `system/console/escape` printed.
    void (*print_escape)();
    // The port whose next line `input` answers by a pick without running its
    // body (system/ports/input while it is the standard input's lines port,
    // open, as start-up made it); null when the body is to run. `pick_line`
    // is that pick, of the port line_input has just answered: the line, or
    // none once the input has ended.
    const Value* (*line_input)();
    Value* (*pick_line)(const Value& port);
};
extern ConsoleHooks console_hooks;

// While a capture string is set, output is appended to it instead of being
// written out. Answers the capture that was set before.
std::string* set_output_capture(std::string* capture);
