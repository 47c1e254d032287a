// The one-shot reads and writes behind do, load, script? and save: a port
// is opened, read or written whole, and closed, also when an error passes.
#pragma once
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/dispatch.h"

// Runs one step on an open port and closes it; an error closes it too and goes on.
template <typename Step>
Value run_closing(const Value& port, Step step) {
    const CatchState saved = CatchState::save();
    Value answer;
    try {
        answer = step();
    } catch (const ScriptError& e) {
        close_after_error(port, saved, e);
    }
    save_value(answer);
    run_port_command(port, CMD_CLOSE);
    return answer;
}

// The whole content of a file!, url! or port (text with LF line ends, or
// binary); an error! source or an error! of the port's init is answered as
// is. `directory`, when given, receives the port's directory path.
Value* read_port_contents(const Value& source, bool binary, Value* directory);
// What reading an open port whole answers: the copy of its content, or, for
// a buffered port read whole (or a device that holds its whole content
// there), its buffer itself, since closing the port lets go of the buffer
// anyway. `size` is the /part count.
Value whole_content(const Value& port, const Value& size);
// Writes the text whole to a file!, url! or port.
void write_port_contents(const Value& destination, const Value& text, bool binary);
