// Trace output: lines formatted into a rooted buffer and written to the output.
#pragma once
#include "runtime/series.h"

// Boot step: the trace buffer (1,000 bytes) and the format scratch (grown by
// mold as needed), both rooted.
void init_trace_buffers();

// The string %r and %v mold into; null before init_trace_buffers.
Series* format_scratch();

// Formats (see format_va) into the trace buffer and writes it, without or
// with a line break. Fatal error 411 before the buffer exists.
void trace_print(const char* format, ...);
void trace_printf(const char* format, ...);
