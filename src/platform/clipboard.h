// The clipboard's text, with LF line ends. Without a display it is a text kept
// by this process; a carriage return is never part of what clipboard_text
// answers.
#pragma once
#include <string>
#include <string_view>

std::string clipboard_text();
void set_clipboard_text(std::string_view text);
