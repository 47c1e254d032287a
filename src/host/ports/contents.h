// The one-shot reads and writes behind do, load, script? and save: a port
// is opened, read or written whole, and closed, also when an error passes.
#pragma once
#include "runtime/dispatch.h"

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
