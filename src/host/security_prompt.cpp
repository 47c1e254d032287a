#include "host/security_prompt.h"

#include "host/console/window_dialogs.h"
#include "host/console_status.h"
#include "platform/x11/console_dialog.h"
#include "runtime/boot.h"
#include "runtime/options.h"

AskAnswer (*ask_front_end)(const std::string& text);

bool someone_to_ask() {
    if (console_attached()) return true;
    // The display is opened only now, when a question comes.
    return !(boot.flags & (OPT_NO_WINDOW | OPT_CGI)) && console_dialogs_available();
}

AskAnswer ask_dialog(const std::string& text) {
    if (ask_front_end) return ask_front_end(text);
    return someone_to_ask() ? ask_in_window(text) : ASK_QUIT;
}

void quit_asked() {
    // A question cancelled by a termination keeps the termination's code.
    if (boot.exit_code == 0) boot.exit_code = -22;
    quit_program(boot_text_value(3));
}
