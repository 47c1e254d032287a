/*
 * Asks a security question and turns one key into the answer. A back end with its own dialog does
 * the whole job; otherwise the text is written with control bytes escaped, and keys are taken from
 * the console queue until one counts as an answer. A console status other than normal ends the
 * question as ASK_QUIT.
 */
#include "host/console/question.h"

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console_status.h"

namespace {

constexpr char ESC = 27;
constexpr char CTRL_C = 3;
constexpr char CTRL_D = 4;

void say(const std::string& text) { write_console(text.data(), text.size()); }

// The next key; Escape, Ctrl+C and the end of the session come as ESC.
int next_key() {
    for (;;) {
        // Tested before the queue, so a break wins over keys already waiting; the reset keeps the
        // next call from seeing it again.
        if (console_status() != CONSOLE_NORMAL) {
            reset_console_status();
            return ESC;
        }
        if (console_key_waiting()) {
            const uint8_t c = peek_console_key(0);
            drop_console_keys(1);
            return c;
        }
        const ConsoleAsking asking;
        console_wait(-1);
    }
}

}  // namespace

std::string shown_escaped(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) {
            out += "^(";
            // High half first: byte 27 gives digits 1 and B, so ^(1B).
            out += hex[c >> 4];
            out += hex[c & 15];
            out += ')';
        } else {
            out += ch;
        }
    }
    return out;
}

AskAnswer ask_console(const std::string& text) {
    const ConsoleBackend* backend = console_backend();
    if (backend && backend->ask) return backend->ask(text);
    // Keys typed ahead are dropped, so none of them answers a question not yet shown.
    clear_console_keys();
    say("\r\nVANTO - Security Check\r\n" + shown_escaped(text) + "\r\n[Y]es [A]llow all [N]o [Q]uit? ");
    for (;;) {
        AskAnswer answer;
        const char* echo;
        switch (next_key()) {
        case 'y': case 'Y': answer = ASK_YES; echo = "Yes\r\n"; break;
        case 'a': case 'A': answer = ASK_ALLOW_ALL; echo = "Allow all\r\n"; break;
        case 'n': case 'N': case '\r': case '\n': answer = ASK_NO; echo = "No\r\n"; break;
        case 'q': case 'Q': case ESC: case CTRL_C: case CTRL_D: answer = ASK_QUIT; echo = "Quit\r\n"; break;
        // Goes back to the outer loop: other keys are dropped without an echo.
        default: continue;
        }
        say(echo);
        return answer;
    }
}
