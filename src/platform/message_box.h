// The message box of fatal errors: standard error always, and a window when
// the console window has given its box.
#pragma once

void fatal_message_box(const char* text);
// The box that shows the text over the console window.
void set_fatal_box(void (*box)(const char* text));
