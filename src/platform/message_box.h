// The message box of fatal errors: standard error always, a window when a display is up.
#pragma once

void fatal_message_box(const char* text);
