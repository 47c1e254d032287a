// The console's byte streams. Everything the runtime prints and every console
// line it reads passes here, so the console device can later stand behind
// these calls without the printers knowing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/series.h"

void write_output(const char* bytes, size_t n);

// Where output and input lines go instead of the process's standard handles
// (the standard-handle ports of the no-window mode); null members are unset.
struct ConsoleStreams {
    void (*write)(const char* bytes, size_t n);
    int32_t (*read_line)(Series* buffer);
};
void set_console_streams(const ConsoleStreams& streams);

// Appends one line of input (without its line end) to a byte series and
// answers the number of bytes appended, or -3 when the input has ended.
int32_t read_input_line(Series* buffer);

// While a capture string is set, output is appended to it instead of being
// written out. Answers the capture that was set before.
std::string* set_output_capture(std::string* capture);
