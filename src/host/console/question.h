// The security question at the console: the back end's own dialog when it
// has one, else the question as text and one key for the answer.
#pragma once
#include <string>

#include "host/security_prompt.h"

AskAnswer ask_console(const std::string& text);

// The text with its control bytes written ^(hh), so that showing it cannot
// move the terminal's cursor or change its modes.
std::string shown_escaped(const std::string& text);
