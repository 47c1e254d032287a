// The console window's drawn dialogs (X11 has none): a modal window of
// lines of text, edit fields, check boxes, a list and a row of buttons.
// Tab moves between them, Enter presses the default button, Escape or
// closing the dialog cancels, and a button's marked letter presses it.
#pragma once
#include <string>
#include <vector>

struct DialogItem {
    enum Kind : unsigned char { TEXT, EDIT, CHECK, LIST, BUTTON };
    Kind kind = TEXT;
    std::string label;   // the text, an edit's or check box's label, a button ("&Yes": Y presses it)
    std::string value;   // an edit's text
    bool checked = false;
    size_t most = 0;     // an edit's most characters (digits only)
    std::vector<std::string> entries;  // a list's entries and the one chosen
    int chosen = 0;
};

struct DialogSpec {
    std::string title;
    std::vector<DialogItem> items;
    int default_button = -1;  // index into items
};

// Runs the dialog over the console window (or alone when there is none);
// answers the index of the button pressed, or -1 when cancelled (Escape,
// closed), or when no dialog can be shown.
int run_console_dialog(DialogSpec& spec);

// Whether a dialog can be shown now: a display opens (it is opened here,
// on the first call) and the session has not ended.
bool console_dialogs_available();

// The console session ended (a termination, the console window closed): the
// dialog or menu showing is cancelled, and none shows from then on.
void end_console_dialogs();
bool console_dialogs_ended();
