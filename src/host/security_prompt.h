// The question that security asks a person, put by the console that they see.
#pragma once
#include <string>

enum AskAnswer : int { ASK_YES, ASK_ALLOW_ALL, ASK_NO, ASK_QUIT };

// Whether a person can answer: one who sees the console, or, with no
// terminal, one who sees the display, where the question opens a dialog
// window of its own (so a script started from the desktop can be asked).
bool someone_to_ask();
// Shows the question (title "VANTO - Security Check", the text, the four
// answers) and waits for one; with nobody to ask, the answer is Quit.
AskAnswer ask_dialog(const std::string& text);
// The front end that shows the question, put by an attached console.
extern AskAnswer (*ask_front_end)(const std::string& text);

// The answer Quit: the program ends with exit code 22 and prints nothing.
[[noreturn]] void quit_asked();
