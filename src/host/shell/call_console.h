// The console side of `call`: a child's input typed at the console's line
// editor, the copy of its console output to the echo port, and the terminal
// lent to a child that shares it.
#pragma once
#include <string>

#include "runtime/value.h"

// Whether the port is one of the console's.
bool is_console_port(const Value& port);
// Whether a child's input under /console is typed at the console, line by
// line: the input port is the console's and it has a line editor. Otherwise
// the child reads our standard input itself.
bool console_types_child_input(const Value& input_port);

enum ChildLineEnd : int { CHILD_INPUT_ABORTED = -1, CHILD_LINE = 0, CHILD_INPUT_ENDS = 1 };
// A typed line made into the child's input: CR becomes LF and an LF right
// after a CR goes. A literal Escape aborts the input (the line emptied), a
// Ctrl+Z or Ctrl+D ends it after the text before it. The converted text goes
// to the echo port as well; the console showed it while it was typed.
ChildLineEnd console_input_line(std::string& line);

// The next line typed for the child, once a key waits (false while none
// does). Escape, or the console going away, halts the evaluation.
bool read_child_line(std::string& line, ChildLineEnd& end);

// The child's output that went into a console port goes to the echo port too.
void echo_console_output(const Value& port, const Value& text);

// While it lives, a child that shares our standard streams has the terminal
// in the user's own modes; the console takes it back afterwards.
class TerminalLoan {
public:
    explicit TerminalLoan(bool lent);
    ~TerminalLoan();
    TerminalLoan(const TerminalLoan&) = delete;
    TerminalLoan& operator=(const TerminalLoan&) = delete;

private:
    bool lent_;
};
