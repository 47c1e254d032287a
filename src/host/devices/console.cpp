/*
 * Carries port commands to the host console and fills system/ports/input and output. Reads and
 * writes take their count from the port's STATE_NUM, limit it to what the series can hold or
 * supply, and answer with an integer that may also be the console status. With no console backend,
 * open_console_ports falls back to the standard ports, and binary console ports read keys from the
 * terminal instead. key_readers links open to close, so that a port which began key reading also
 * ends it.
 */
#include "host/devices/console.h"

#include <algorithm>
#include <vector>

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console/question.h"
#include "host/console_status.h"
#include "host/devices/stdio.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/tty.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// The binary console ports open in no-window mode, which hold the terminal
// reading keys until they close.
std::vector<FrameId> key_readers;

// The answer is written into the one shared integer_result, so the next integer answer overwrites
// it.
Value* integer_answer(int32_t n) {
    set_integer(*integer_result, n);
    return integer_result;
}

// Each call makes a new series, so no two ports share the same string.
Value empty_string() {
    Value v;
    set_series(v, T_STRING, series_id(make_bytes(nullptr, 0)));
    return v;
}

Value* read_command(const Value& port, const Value& target) {
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    Series* s = series_of(target);
    const int32_t num = state_integer(port, STATE_NUM);
    // One unit stays free for the terminator that term_series writes. With rest 128 and tail 100
    // the room is 27, so a request for 50 reads at most 27. The sum is done in 64 bits so that a
    // full series gives a negative room and not a huge unsigned one.
    const int64_t room = int64_t{s->rest} - s->tail - 1;
    const int64_t n = num < room ? num : room;
    // A full series or a count of zero or less answers 0 without waiting for input.
    if (n <= 0) return integer_answer(0);
    const uint32_t flags = port_flags(port);
    const int32_t got = read_console_input(s, static_cast<uint32_t>(n), !(flags & PF_NO_WAIT), flags & PF_BINARY);
    term_series(s);
    return integer_answer(got);
}

Value* write_command(const Value& port, const Value& source) {
    if (!is_series_type(source.type) || is_block_type(source.type)) raise_invalid_arg(source);
    const Series* s = series_of(source);
    const uint32_t left = units_left(s, index_of(source));
    const int32_t num = state_integer(port, STATE_NUM);
    // A negative count writes nothing, and a count past the end stops there: 10 asked with 4 left
    // writes 4.
    const uint32_t n = num < 0 ? 0 : static_cast<uint32_t>(num) > left ? left : static_cast<uint32_t>(num);
    // With nothing to write, or units wider than a byte, the caller gets the console status
    // instead, so a pending Escape or closed session still reaches it.
    if (n == 0 || s->width != 1) return integer_answer(console_status());
    return integer_answer(write_console(reinterpret_cast<const char*>(bytes_at(s, index_of(source))), n));
}

// A port of system/ports/input (false) or output (true): direct and open
// from the start, never on the open-port list.
Value open_console_port(bool output, const char* line_end) {
    Value url;
    set_series(url, T_URL, series_id(make_cstr("console:")));
    // The url and later the port are held only by local variables, so they are saved against the
    // garbage collector while further series are made.
    save_value(url);
    const Value port = *make_port(url, intern_symbol("console"));
    if (port.type != T_PORT) fatal_error(FATAL_BOOT);
    save_value(port);
    set_port_flags(port, output ? PF_DIRECT | PF_OPEN | PF_WRITE : PF_DIRECT | PF_OPEN | PF_LINES | PF_READ);
    Value with;
    // The input port takes a plain newline whatever line_end says; that argument matters for
    // output alone.
    set_series(with, T_STRING, series_id(make_cstr(output ? line_end : "\n")));
    *state_field(port, STATE_WITH) = with;
    *state_field(port, STATE_MISC) = empty_string();
    // Drops exactly the two values saved above. The failed make_port between them ends in a fatal
    // error, so no other path has to balance the depth.
    restore_protect_depth(protect_depth() - 2);
    return port;
}

}  // namespace

Value* console_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN:
        *state_field(port, STATE_MISC) = empty_string();
        set_port_flags(port, port_flags(port) | PF_DIRECT);
        set_state_integer(port, STATE_TAIL, 0);
        // Without a console, keys are read unechoed from the terminal while
        // a binary console port is open, so none typed between reads shows.
        if (!console_backend() && has_flag(port, PF_BINARY) && tty_reading_keys(true))
            key_readers.push_back(port_frame(port));
        return unset_value;
    case CMD_READ: return read_command(port, frame[1]);
    case CMD_WRITE: return write_command(port, frame[1]);
    case CMD_CLOSE:
        set_unset(*state_field(port, STATE_MISC));
        // Only ports that switched key reading on are in the list, so closing any other console
        // port leaves the terminal as it is, and each successful tty_reading_keys(true) is matched
        // by one false.
        if (const auto at = std::find(key_readers.begin(), key_readers.end(), port_frame(port)); at != key_readers.end()) {
            key_readers.erase(at);
            tty_reading_keys(false);
        }
        return unset_value;
    case CMD_AWAKE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

void provide_console_device() { provide_device("console", console_device, console_wait_hook); }

// The backend must be chosen before this runs, because its presence decides which kind of ports
// are opened.
void open_console_ports() {
    const ConsoleBackend* backend = console_backend();
    if (!backend) {
        open_standard_ports();
        watch_terminal_escape();
        return;
    }
    // A backend with its own ops gets carriage return and newline at the end of output lines; one
    // without gets a newline.
    const char* line_end = backend->ops ? "\r\n" : "\n";
    Value* ports = system_field(SYS_PORTS);
    // The input port is stored in system/ports before the output port is made: its protection
    // ended inside open_console_port, and making the second port allocates.
    const Value input = open_console_port(false, line_end);
    *object_field(*ports, "input") = input;
    const Value output = open_console_port(true, line_end);
    *object_field(*ports, "output") = output;
    // A console that nobody sees leaves the busy indicator and question hooks as they were.
    if (backend->attached) {
        busy_indicator_hook = console_busy;
        ask_front_end = ask_console;
    }
}
