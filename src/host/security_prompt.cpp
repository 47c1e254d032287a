#include "host/security_prompt.h"

#include "runtime/boot.h"

AskAnswer (*ask_front_end)(const std::string& text);

AskAnswer ask_dialog(const std::string& text) { return ask_front_end ? ask_front_end(text) : ASK_QUIT; }

void quit_asked() {
    // A question cancelled by a termination keeps the termination's code.
    if (boot.exit_code == 0) boot.exit_code = -22;
    quit_program(boot_text_value(3));
}
