// The runtime's console streams over system/ports/input and output: every
// byte the runtime prints and every line it reads passes here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/series.h"

// The bytes become a string inserted into system/ports/echo (when a port)
// and system/ports/output; without an output port they go to the console.
// A console status that turned negative halts the evaluation.
void write_output(const char* bytes, size_t n);
// One line of system/ports/input appended to the buffer (without its line
// end): its length, or the console status (-2, -3); -3 also when the input
// ended or there is no input port.
int32_t read_input_line(Series* buffer);
// The REPL's reader: lines until brackets and braces balance outside
// strings and `;` comments, each further line after a continuation prompt;
// an open double-quoted string at a line's end is error 201.
int32_t read_console_command(Series* buffer);

// The runtime's console hooks point here.
void provide_console_streams();
