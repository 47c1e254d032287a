// The process's standard handles as a terminal: whether they are one, and one
// key at a time from it with echo and line editing off.
#pragma once

// Whether standard input and standard output are both terminals.
bool stdio_are_terminals();
// Whether the C library holds bytes of standard input not yet taken, so that a
// read takes them without asking the descriptor.
bool stdin_has_buffered_input();

// Standard input in raw mode (no echo, no line editing, no signal keys) for
// the life of the record; the old mode comes back on its end.
struct RawInput {
    RawInput();
    ~RawInput();
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;
    bool active;
    unsigned char saved[64];  // the terminal's modes before
};
// One byte of standard input (call it once the descriptor is readable): the
// byte, or -1 at the end of input or an error.
int read_input_byte();
// Writes the bytes to standard output at once.
void write_stdout(const char* bytes, unsigned long n);
