#include "host/security_prompt.h"

#include "host/console_status.h"
#include "platform/event_loop.h"
#include "platform/tty.h"
#include "runtime/boot.h"

namespace {

constexpr char ESC = 27;
constexpr char CTRL_C = 3;
constexpr char CTRL_D = 4;

// A text that cannot move the terminal's cursor or change its modes.
std::string shown_escaped(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) {
            out += "^(";
            out += hex[c >> 4];
            out += hex[c & 15];
            out += ')';
        } else {
            out += ch;
        }
    }
    return out;
}

bool key_ready;

void on_key(int, uint32_t, void*) { key_ready = true; }

// The next key, or -1 when the input ended, the terminal hung up or the
// session is over.
int next_key() {
    key_ready = false;
    watch_fd(0, LOOP_READ, on_key, nullptr);
    while (!key_ready && console_status() != CONSOLE_CLOSED) {
        const int32_t before = console_status();
        run_loop(-1);
        // Ctrl+C sent as a signal closes the question like the key does.
        if (console_status() == CONSOLE_ESCAPE && before != CONSOLE_ESCAPE) {
            reset_console_status();
            unwatch_fd(0);
            return CTRL_C;
        }
    }
    unwatch_fd(0);
    return key_ready ? read_input_byte() : -1;
}

AskAnswer ask_terminal(const std::string& text) {
    const std::string question = "\nVANTO - Security Check\n" + shown_escaped(text) + "\n[Y]es [A]llow all [N]o [Q]uit? ";
    write_stdout(question.data(), question.size());
    RawInput raw;
    for (;;) {
        const int key = next_key();
        AskAnswer answer;
        const char* echo;
        switch (key) {
        case 'y': case 'Y': answer = ASK_YES; echo = "Yes\n"; break;
        case 'a': case 'A': answer = ASK_ALLOW_ALL; echo = "Allow all\n"; break;
        case 'n': case 'N': case '\r': case '\n': answer = ASK_NO; echo = "No\n"; break;
        case 'q': case 'Q': case ESC: case CTRL_C: case CTRL_D: case -1: answer = ASK_QUIT; echo = "Quit\n"; break;
        default: continue;
        }
        write_stdout(echo, __builtin_strlen(echo));
        return answer;
    }
}

}  // namespace

AskAnswer (*ask_front_end)(const std::string& text) = ask_terminal;

AskAnswer ask_dialog(const std::string& text) { return ask_front_end(text); }

void quit_asked() {
    boot.exit_code = -22;
    quit_program(boot_text_value(3));
}
