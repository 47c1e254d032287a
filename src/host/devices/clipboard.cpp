/*
 * Moves text between the system clipboard and the runtime's strings, and answers the port commands
 * built on that. The platform side reads UTF-8, while strings hold UTF-8 or Latin-1 depending on
 * console_utf8(), so both directions test it and convert when needed. The port keeps no clipboard
 * text between calls: each copy reads the clipboard anew and each insert of a string replaces its
 * text.
 */
#include "host/devices/clipboard.h"

#include "host/console/cells.h"
#include "host/devices/queue_port.h"
#include "host/paths.h"
#include "platform/clipboard.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace {

// Every character past Latin-1 becomes "?"; a byte outside a valid sequence
// is its own Latin-1 character, as it shows at the console.
std::string latin1_of_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const text_chars::TextChar c = text_chars::char_at(s + i, text.size() - i, true);
        // A length of 1 copies the byte as it is, which covers ASCII and stray bytes alike. C3 A9
        // decodes to E9 and becomes that one byte; E2 82 AC decodes to 20AC, past FF, and becomes
        // "?".
        out += c.length == 1 ? static_cast<char>(s[i]) : c.code <= 0xFF ? static_cast<char>(c.code) : '?';
        i += c.length;
    }
    return out;
}

std::string utf8_of_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The cast keeps bytes from 80 up positive where char is signed: E9 must reach append_utf8 as
    // 233 to come out as C3 A9.
    for (const char c : text) append_utf8(out, static_cast<uint8_t>(c));
    return out;
}

}  // namespace

std::string clipboard_read() {
    const std::string text = clipboard_text();
    return console_utf8() ? text : latin1_of_utf8(text);
}

// The platform takes the text in both forms, UTF-8 first and Latin-1 second, so whichever form the
// string already has is passed through and the other is derived from it.
void clipboard_write(std::string_view text) {
    if (console_utf8())
        set_clipboard_text(text, latin1_of_utf8(text));
    else
        set_clipboard_text(utf8_of_latin1(text), text);
}

Value* clipboard_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN: open_queue_port(port); return none_value;
    case A_COPY: {
        const std::string text = clipboard_read();
        Value v;
        set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
        return answer_value(v);
    }
    case A_INSERT:
        // A value that is not a string leaves the clipboard alone, and the answer is still the
        // port.
        if (is_string_type(frame[1].type)) clipboard_write(value_text(frame[1]));
        return answer_value(port);
    case CMD_CLOSE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}
