// The clipboard port: copy reads the clipboard's text, insert writes it.
#pragma once
#include <string>
#include <string_view>

#include "runtime/value.h"

Value* clipboard_device(Value* frame, int command);

// The clipboard's text in the form strings hold at the console: its UTF-8
// under a UTF-8 locale, else Latin-1 (characters past it as "?").
std::string clipboard_read();
void clipboard_write(std::string_view text);
