#include "host/devices/stdio.h"

#include <cstdio>

#include "host/console_io.h"
#include "host/devices/file.h"
#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Once the output port failed, what is left to say (the report of that
// failure) goes to standard error instead of failing again.
bool output_failed;

Value* standard_port(const char* name) {
    Value* port = object_field(*system_field(SYS_PORTS), name);
    return port && port->type == T_PORT ? port : nullptr;
}

void write_stdio(const char* bytes, size_t n) {
    const Value* port = standard_port("output");
    if (output_failed || !port) {
        std::fwrite(bytes, 1, n, output_failed ? stderr : stdout);
        std::fflush(output_failed ? stderr : stdout);
        return;
    }
    const Value output = *port;
    Value text;
    set_series(text, T_STRING, series_id(make_bytes(bytes, static_cast<uint32_t>(n))));
    try {
        port_write_lines(output, text);
    } catch (const ScriptError&) {
        output_failed = true;
        throw;
    }
}

int32_t read_stdio_line(Series* buffer) {
    const Value* port = standard_port("input");
    if (!port) return -3;
    const Value line = *port_read_buffered(*port, 1, A_PICK);
    if (!is_string_type(line.type)) return -3;
    const Series* s = series_of(line);
    append_series(buffer, bytes_at(s, 0), s->tail);
    return static_cast<int32_t>(s->tail);
}

}  // namespace

void open_standard_ports() {
    if (!(boot.flags & OPT_NO_WINDOW)) return;
    const Value input = open_stdio_port(false);
    *object_field(*system_field(SYS_PORTS), "input") = input;
    const Value output = open_stdio_port(true);
    *object_field(*system_field(SYS_PORTS), "output") = output;
    set_console_streams(ConsoleStreams{write_stdio, read_stdio_line});
}
