#include "platform/clipboard.h"

namespace {

std::string local_text;

std::string without_cr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

std::string clipboard_text() { return without_cr(local_text); }

void set_clipboard_text(std::string_view text) { local_text.assign(text); }
