// The console window's dialogs, drawn over it: the security question, the
// fatal error box, About, Terminal Settings and the font chooser.
#pragma once
#include <cstdint>
#include <string>

#include "host/security_prompt.h"

// Title "VANTO - Security Check", the text, four buttons; closing it is Quit.
AskAnswer ask_in_window(const std::string& text);
// "VANTO Error" with the text and an OK button.
void fatal_box(const char* text);
void about_box();

// The buffer's sizes as the dialog leaves them: true on OK with both sizes
// given and something changed (with the box checked the width is the
// visible columns); sizes that do not fit keep the old ones.
bool terminal_settings_dialog(int32_t& lines, int32_t& width, bool& wide, int32_t visible_columns);
// A fixed-pitch family, its pixel height and weight; true on OK.
bool font_dialog(std::string& family, int& pixels, bool& bold);
