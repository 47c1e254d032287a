/*
 * Feeds a child program from the console's line editor and copies console text to the echo port. A
 * typed line is edited into a temporary series, copied out as a string, then converted and echoed
 * by console_input_line, which also decides whether the input goes on. The child's output takes a
 * shorter path, straight to the echo port when its own port is a console port. The echo port is
 * looked up at each write, so none is kept between calls.
 */
#include "host/shell/call_console.h"

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console/line_editor.h"
#include "host/console_status.h"
#include "host/devices/console.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t MOST_LINE = 4096;
constexpr char CTRL_D = 4, LF = 10, CR = 13, CTRL_Z = 26, ESC = 27;

// Null before boot phase 1, and when the echo field holds anything but a port; callers then skip
// the echo.
const Value* echo_port() {
    if (boot.boot_phase < 1) return nullptr;
    const Value* ports = system_field(SYS_PORTS);
    const Value* echo = ports && ports->type == T_OBJECT ? object_field(*ports, "echo") : nullptr;
    return echo && echo->type == T_PORT ? echo : nullptr;
}

}  // namespace

bool is_console_port(const Value& port) {
    return port.type == T_PORT && port_device(port)->handler == console_device;
}

bool console_types_child_input(const Value& input_port) {
    if (!is_console_port(input_port)) return false;
    const ConsoleBackend* backend = console_backend();
    if (!backend || !backend->editing || !backend->ops) return false;
    // The keys come in once the console is in use.
    console_init();
    return true;
}

// The scan stops at the first character that ends the input and drops what follows: "ab", Ctrl+Z,
// "cd" leaves "ab" with CHILD_INPUT_ENDS. An LF with no CR before it stays.
ChildLineEnd console_input_line(std::string& line) {
    std::string text;
    ChildLineEnd end = CHILD_LINE;
    for (size_t i = 0; i < line.size() && end == CHILD_LINE; i++) {
        const char c = line[i];
        if (c == ESC) {
            text.clear();
            end = CHILD_INPUT_ABORTED;
        } else if (c == CTRL_Z || c == CTRL_D) {
            end = CHILD_INPUT_ENDS;
        } else if (c == CR) {
            text += LF;
            if (i + 1 < line.size() && line[i + 1] == LF) i++;
        } else {
            text += c;
        }
    }
    line = text;
    if (!line.empty())
        if (const Value* echo = echo_port()) {
            // Held by value, since echo points into the ports object and the port command runs
            // other code.
            const Value port = *echo;
            Value copy;
            set_string(&copy, line.data(), static_cast<uint32_t>(line.size()));
            save_value(copy);
            run_port_command(port, A_INSERT, &copy);
            restore_protect_depth(protect_depth() - 1);
        }
    return end;
}

bool read_child_line(std::string& line, ChildLineEnd& end) {
    if (!console_key_waiting()) return false;
    // Noted before the series is protected, so that both ways out can release it.
    const uint32_t depth = protect_depth();
    Series* typed = make_series(MOST_LINE + 1, 1);
    Value held;
    set_series(held, T_STRING, series_id(typed));
    save_value(held);
    const int32_t n = edit_child_line(typed, MOST_LINE);
    if (n < 0) {
        restore_protect_depth(depth);
        print_escape_message();
        halt_evaluation();
    }
    // The bytes are copied out while the series is still protected; the conversion then works on
    // the string alone.
    line.assign(reinterpret_cast<const char*>(bytes_at(typed, 0)), typed->tail);
    restore_protect_depth(depth);
    end = console_input_line(line);
    return true;
}

void echo_console_output(const Value& port, const Value& text) {
    if (!is_console_port(port)) return;
    if (const Value* echo = echo_port()) {
        const Value to = *echo;
        run_port_command(to, A_INSERT, &text);
    }
}

TerminalLoan::TerminalLoan(bool lent) : lent_(lent) {
    if (lent_) lend_console_terminal(true);
}

TerminalLoan::~TerminalLoan() {
    if (lent_) lend_console_terminal(false);
}
