// The console window's drawn menus: a drop-down or popup list of items
// that runs until one is chosen or the menu is dismissed.
#pragma once
#include <vector>

struct ConsoleMenuItem {
    const char* text;  // "&Copy\tCtrl+C": a TAB puts the rest at the right; null: a separator
    int command;
    bool enabled;
};

// The menu with its top-left corner at a point of the root window; answers
// the chosen item's command, 0 when dismissed (a click outside, Escape).
int run_console_menu(const std::vector<ConsoleMenuItem>& items, int root_x, int root_y);
