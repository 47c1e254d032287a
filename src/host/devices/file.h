// The file device: a byte stream over a descriptor (or a standard handle).
// The port's `misc` is a block of the handle slot, the flags at init and
// open, and the cleaned full path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/value.h"

enum FileMisc : uint32_t { MISC_HANDLE = 0, MISC_FLAGS = 1, MISC_PATH = 2 };

Value* file_device(Value* frame, int command);

// init of the file and directory devices: resolves the path and fills
// target, path and misc.
void init_file_port(const Value& port, const Value& spec);
// The full path kept in misc.
std::string port_full_path(const Value& port);
// A file port over standard input (false) or output (true), put on the
// open-port list without an open command.
Value open_stdio_port(bool output);
// print's bytes straight into standard output's buffer when `port` is that
// port as opened and its output goes to a pipe or a file: true when written
// (a failed write raises as the port's write does), false when the text is to
// take the port's whole write path.
bool write_standard_output(const Value& port, const char* bytes, size_t n);
