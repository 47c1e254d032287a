#include "host/console_io.h"

#include <array>
#include <cstdio>

#include "host/console/console.h"
#include "host/console_status.h"
#include "host/devices/file.h"
#include "host/ports/port.h"
#include "platform/tty.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/console_hooks.h"
#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/print.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t CONTINUATION_INDENT = 4;

// Once the output port failed, what is left to say (the report of that
// failure) goes to standard error instead of failing again, for as long as
// that port is the output port (a FastCGI request's port is the output only
// for its request). The root cell keeps the port, so that no new port takes
// its frame; none while nothing failed.
Value* failed_output;

// Where a cell was found last: in the word list or values of `frame`, with
// the series id and data it was found in. Checking those again costs loads
// whose addresses are all known at once, where walking from the object
// again waits on each load in turn: a frame, its series, their data, the
// cell, and the next frame. Every check passes only while a fresh walk
// would reach the same cells.
template <SeriesId Frame::*Part>
struct CellLink {
    FrameId frame = 0;
    SeriesId series = 0;
    uint8_t* data = nullptr;

    // The cells of that frame's part while it still holds at least `count`
    // in the same data, else null. The addresses come from the link, not
    // from the loads they check, so that none waits on another.
    Value* cells(FrameId f, uint32_t count) const {
        const Series* s = series_at(series);
        if (!data || f != frame || frame_at(frame)->*Part != series || s->data != data || s->tail < count) return nullptr;
        return reinterpret_cast<Value*>(data);
    }
    Value* note(FrameId f, uint32_t count) {
        frame = f;
        series = frame_at(f)->*Part;
        data = series_at(series)->data;
        return cells(f, count);
    }
};
using ValuesLink = CellLink<&Frame::values>;
using WordsLink = CellLink<&Frame::words>;

// A field of system/ports by its canonical symbol, or null; found where it
// was found last while the ports object holds it there, as every print and
// input asks.
struct PortsField {
    uint32_t symbol = 0;
    uint32_t index = 0;
    ValuesLink values;  // the ports object's values, at index
    WordsLink words;    // its words, at index
};

[[gnu::always_inline]] inline Value* ports_field(PortsField& field) {
    if (boot.boot_phase < 1) return nullptr;
    // The ports cell is fetched by its walk while the links after it are
    // checked; the two meet at the ports frame.
    const Value* ports = system_field(SYS_PORTS);
    if (!ports || ports->type != T_OBJECT) return nullptr;
    const FrameId frame = frame_of(*ports);
    const uint32_t i = field.index;
    Value* values = field.values.cells(frame, i + 1);
    const Value* words = field.words.cells(frame, i + 1);
    if (values && words && entry_canonical(words[i]) == field.symbol) return values + i;
    Value word;
    make_word_cell(word, field.symbol);
    const int32_t found = find_word_index(frame, word);
    if (found < 0) return nullptr;
    field.index = static_cast<uint32_t>(found);
    field.words.note(frame, field.index + 1);
    return field.values.note(frame, field.index + 1) + field.index;
}

PortsField named_field(const char* name) {
    PortsField field;
    field.symbol = canonical_symbol(intern_symbol(name));
    return field;
}

// The console's ports, none unless a port.
enum ConsolePort { INPUT_PORT, OUTPUT_PORT, ECHO_PORT };

const Value* port_of(ConsolePort which) {
    if (boot.boot_phase < 1) return nullptr;
    static std::array<PortsField, 3> fields = {named_field("input"), named_field("output"), named_field("echo")};
    const Value* port = ports_field(fields[which]);
    return port && port->type == T_PORT ? port : nullptr;
}

// A write into a port of the output: when it fails, the output port is noted
// as failed.
template <typename Write>
void noting_failure(const Value& output, Write write) {
    try {
        write();
    } catch (const ScriptError&) {
        if (!failed_output) failed_output = alloc_root_value();
        *failed_output = output;
        throw;
    }
}

void insert_into(const Value& port, const Value& text, const Value& output) {
    noting_failure(output, [&] { run_port_command(port, A_INSERT, &text); });
}

// Standard output to a pipe or a file takes print's bytes as they are, with
// no text made for them and no port command, when nothing else would see them.
bool written_directly(const Value& output, const char* bytes, size_t n) {
    if (port_of(ECHO_PORT)) return false;
    bool written = false;
    noting_failure(output, [&] { written = write_standard_output(output, bytes, n); });
    return written;
}

// Whether the output has failed before: the same port, or any once the
// output port is gone.
bool output_failed(const Value* output) {
    if (!failed_output || failed_output->type != T_PORT) return false;
    if (!output || frame_of(*output) == frame_of(*failed_output)) return true;
    set_none(*failed_output);
    return false;
}

// Where the brackets of the lines read so far stand.
struct Balance {
    int32_t brackets = 0;
    int32_t braces = 0;
    bool quoted = false;

    void scan(const uint8_t* text, uint32_t n) {
        bool caret = false;
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t c = text[i];
            if (caret) {
                caret = false;
                continue;
            }
            if (quoted) {
                if (c == '^') caret = true;
                else if (c == '"') quoted = false;
                continue;
            }
            if (braces > 0) {
                if (c == '^') caret = true;
                else if (c == '{') braces++;
                else if (c == '}') braces--;
                continue;
            }
            switch (c) {
            case ';':
                while (i < n && text[i] != '\n') i++;
                break;
            case '"': quoted = true; break;
            case '{': braces++; break;
            case '[': brackets++; break;
            case ']': brackets--; break;
            default: break;
            }
        }
    }
};

// The state cells of a port as sound_state_cells finds them, checked
// through the links it was found through last: the port's values at its
// state, and the state's values.
struct StateLinks {
    ValuesLink port;
    ValuesLink state;

    Value* cells(const Value& p) {
        const Value* fields = port.cells(frame_of(p), PORT_STATE + 1);
        if (fields && fields[PORT_STATE].type == T_OBJECT) {
            Value* cells = state.cells(frame_of(fields[PORT_STATE]), STATE_FIELD_COUNT);
            if (cells && cells[STATE_FLAGS].type == T_INTEGER) return cells;
        }
        const Value* fault;
        Value* found = sound_state_cells(p, &fault);
        if (found) {
            port.note(frame_of(p), PORT_STATE + 1);
            state.note(frame_of(*port_field(p, PORT_STATE)), STATE_FIELD_COUNT);
        }
        return found;
    }
};

// system/ports/input while it is the standard input's lines port as start-up
// made it, and open. It is asked at every call of `input`, so it looks
// without raising, and finds the field where it found it last while the
// ports object holds it there.
Value* line_input_state;  // the cells standard_line_input checked last

const Value* standard_line_input() {
    static PortsField field = named_field("input");
    static StateLinks links;
    const Value* input = ports_field(field);
    if (!input || input->type != T_PORT) return nullptr;
    Value* state = links.cells(*input);
    if (!state) return nullptr;
    line_input_state = state;
    constexpr uint32_t as_opened = PF_STD_HANDLE | PF_DIRECT | PF_LINES | PF_READ | PF_OPEN;
    constexpr uint32_t kind = as_opened | PF_CLOSED | PF_BINARY | PF_SEEK | PF_PASS_THRU | PF_WITH | PF_NO_WAIT;
    return (state[STATE_FLAGS].w1 & kind) == as_opened ? input : nullptr;
}

Value* pick_standard_line(const Value& port) { return pick_direct(port, line_input_state); }

// write-stderr text: a line for whoever runs the program, past the console
// and past the security policy (the process's own stream, no file).
Value* native_write_stderr(Value* args, Cursor&) {
    const Series* s = series_of(args[0]);
    const uint32_t at = index_of(args[0]) < s->tail ? index_of(args[0]) : s->tail;
    // Where both streams reach one reader, the output written before comes first.
    stdout_flush();
    std::fwrite(bytes_at(s, at), 1, s->tail - at, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return unset_value;
}

}  // namespace

void write_output(const char* bytes, size_t n) {
    const Value* output = port_of(OUTPUT_PORT);
    const bool failed = output_failed(output);
    if (!output || failed) {
        if (failed) {
            std::fwrite(bytes, 1, n, stderr);
            std::fflush(stderr);
        } else {
            write_console(bytes, n);
        }
    } else if (!has_flag(*output, PF_CLOSED) && !written_directly(*output, bytes, n)) {
        const Value port = *output;
        Value text;
        {
            // The bytes are often a molded or formed series nobody holds: the
            // copy must not let the collector take them first.
            GcHold hold;
            set_series(text, T_STRING, series_id(make_bytes(bytes, static_cast<uint32_t>(n))));
        }
        save_value(text);
        if (const Value* echo = port_of(ECHO_PORT)) {
            const Value echo_port = *echo;
            insert_into(echo_port, text, port);
        }
        insert_into(port, text, port);
        restore_protect_depth(protect_depth() - 1);
    }
    if (console_status() < 0 && console_halts()) halt_evaluation();
}

int32_t read_input_line(Series* buffer) {
    const Value* input = port_of(INPUT_PORT);
    if (!input) return CONSOLE_CLOSED;
    const Value port = *input;
    Value one;
    set_integer(one, 1);
    const Value line = *run_port_command(port, A_PICK, &one);
    if (console_status() < 0) {
        // The read was cut short, not the input ended: the next read asks again.
        set_port_flags(port, port_flags(port) & ~(PF_LAST_READ_EMPTY | PF_AT_END));
        return console_status();
    }
    if (!is_string_type(line.type)) return CONSOLE_CLOSED;
    const Series* s = series_of(line);
    const uint32_t length = units_left(s, index_of(line));
    append_series(buffer, bytes_at(s, index_of(line)), length);
    return static_cast<int32_t>(length);
}

int32_t read_console_command(Series* buffer) {
    Balance balance;
    uint32_t from = buffer->tail;
    for (;;) {
        const int32_t n = read_input_line(buffer);
        if (n < 0) return n;
        balance.scan(bytes_at(buffer, from), buffer->tail - from);
        if (balance.quoted) {
            Value text, quote;
            set_series(text, T_STRING, series_id(make_bytes(bytes_at(buffer, 0), buffer->tail)));
            save_value(text);
            set_series(quote, T_STRING, series_id(make_cstr("\"")));
            // Where the evaluator stands says nothing about typed input.
            const Value error = *build_error(ERR_MISSING, &text, &quote, nullptr);
            set_error_near(error, nullptr);
            throw_error(error);
        }
        if (balance.braces <= 0 && balance.brackets <= 0) return static_cast<int32_t>(buffer->tail);
        print_cstr(balance.braces > 0 ? "{" : "[");
        const int32_t open = (balance.braces > 0 ? balance.braces : 0) + (balance.brackets > 0 ? balance.brackets : 0);
        print_spaces(static_cast<int>(CONTINUATION_INDENT * (balance.braces > 0 ? open : balance.brackets)));
        append_series(buffer, "\n", 1);
        from = buffer->tail;
    }
}

void provide_console_streams() {
    static const NativeEntry natives[] = {{"write-stderr", native_write_stderr}};
    provide_natives(natives);
    console_hooks.write = write_output;
    console_hooks.read_line = read_input_line;
    console_hooks.read_command = read_console_command;
    console_hooks.poll_status = poll_console_status;
    console_hooks.print_escape = print_escape_message;
    console_hooks.line_input = standard_line_input;
    console_hooks.pick_line = pick_standard_line;
}
