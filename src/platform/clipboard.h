// The clipboard's text as UTF-8, with LF line ends. Without a display it is a
// text kept by this process; a carriage return is never part of what
// clipboard_text answers.
#pragma once
#include <string>
#include <string_view>

// What another program offers as UTF8_STRING, else its STRING (Latin-1) made UTF-8.
std::string clipboard_text();
// Offered as UTF8_STRING, and as STRING and TEXT in Latin-1 for programs
// that take nothing else.
void set_clipboard_text(std::string_view utf8, std::string_view latin1);
