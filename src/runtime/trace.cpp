// The trace buffer and the lines written through it.
#include "runtime/trace.h"

#include <cstdarg>

#include "runtime/errors.h"
#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/print.h"

namespace {

constexpr uint32_t TRACE_BUFFER_BYTES = 1000;
constexpr uint32_t SCRATCH_BYTES = 64;

Series* trace_buffer;
Series* scratch;

Series* make_empty_string(uint32_t bytes) {
    Series* s = make_series(bytes + 1, 1);
    s->tail = 0;
    term_series(s);
    return s;
}

void trace_va(const char* format, va_list args, bool line) {
    if (!trace_buffer) fatal_error(FATAL_NO_TRACE_BUFFER);
    const size_t n = format_va(reinterpret_cast<char*>(trace_buffer->data), TRACE_BUFFER_BYTES, format, args);
    trace_buffer->tail = static_cast<uint32_t>(n);
    print_bytes(reinterpret_cast<const char*>(trace_buffer->data), n);
    if (line) print_newline();
}

}  // namespace

void init_trace_buffers() {
    if (trace_buffer) return;
    trace_buffer = make_empty_string(TRACE_BUFFER_BYTES);
    root_string_value(trace_buffer);
    scratch = make_empty_string(SCRATCH_BYTES);
    root_string_value(scratch);
}

Series* format_scratch() { return scratch; }

void trace_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    trace_va(format, args, false);
    va_end(args);
}

void trace_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    trace_va(format, args, true);
    va_end(args);
}
