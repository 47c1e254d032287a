// The trace buffer and the lines written through it.
#include "runtime/trace.h"

#include <cstdarg>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/print.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t TRACE_BUFFER_BYTES = 1000;
constexpr uint32_t SCRATCH_BYTES = 64;

Series* trace_buffer;
Series* scratch;

// One byte more than the text may hold is asked for, so the terminator still has a place when the
// text fills its whole capacity.
Series* make_empty_string(uint32_t bytes) {
    Series* s = make_series(bytes + 1, 1);
    s->tail = 0;
    term_series(s);
    return s;
}

// Each call formats from the start of the buffer, over the text of the call before. The tail is
// set to the new length so that the buffer stays a well-formed string value. The line break goes
// straight to the output and never enters the buffer.
void trace_va(const char* format, va_list args, bool line) {
    if (!trace_buffer) fatal_error(FATAL_NO_TRACE_BUFFER);
    const size_t n = format_va(reinterpret_cast<char*>(trace_buffer->data), TRACE_BUFFER_BYTES, format, args);
    trace_buffer->tail = static_cast<uint32_t>(n);
    print_bytes(reinterpret_cast<const char*>(trace_buffer->data), n);
    if (line) print_newline();
}

// Values of the first 21 datatypes are shown by their datatype alone.
constexpr uint8_t FIRST_SHOWN_TYPE = T_SYMBOL;

// A type number outside the name table gives "?", so the table is not read past its end.
const char* type_name(const Value& v) { return v.type < T_MAX ? datatype_name_table[v.type] : "?"; }

// The name of an operator's action, into `buffer` (64 bytes).
const char* action_name(const Value& op, char* buffer) {
    // The body field of an operator holds its action number. Zero, a number past the name table
    // and an entry without a symbol all end as "?".
    const uint32_t n = func_body(op);
    const uint32_t symbol = n >= 1 && n < ACTION_NAME_COUNT ? action_name_table[n] : 0;
    if (!symbol) return "?";
    const Series* name = symbol_name(symbol);
    format_text(buffer, 64, "%s", reinterpret_cast<const char*>(name->data));
    return buffer;
}

// The evaluator's trace lines.
void trace_event(TraceEvent event, const Value& v) {
    switch (event) {
    case TRACE_STEP:
        // A value below the limit is never handed to %r; only its datatype name is printed.
        if (v.type < FIRST_SHOWN_TYPE) {
            trace_printf("Trace:  (%s)", type_name(v));
        } else {
            trace_printf("Trace:  %r (%s)", &v, type_name(v));
        }
        break;
    case TRACE_RESULT:
        if (v.type < FIRST_SHOWN_TYPE) {
            trace_printf("Result: (%s)", type_name(v));
        } else {
            trace_printf("Result: %r (%s)", &v, type_name(v));
        }
        break;
    case TRACE_INFIX: {
        char name[64];
        trace_printf("Infix:  %r (%s)", &v, action_name(v, name));
        break;
    }
    case TRACE_CALL:
        // Two columns for each level of depth, held at 78: depth 38 gives 76, and depth 39 and
        // deeper give 78.
        print_spaces(static_cast<int>(eval.trace_depth < 39 ? eval.trace_depth * 2 : 78));
        if (is_word_type(v.type)) print_word_name(v);
        print_newline();
        break;
    }
}

}  // namespace

void init_trace_buffers() {
    // The hook is set ahead of the early return, so a repeated call installs it again but makes no
    // second pair of buffers.
    trace_hook = trace_event;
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
