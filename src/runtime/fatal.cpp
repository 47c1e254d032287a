// Fatal internal errors: the report, then exit code 100.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "runtime/errors.h"

namespace {

const char* const fatal_texts[] = {
    nullptr,
    "Boot error: %d",
    "Stack overflow",
    "Not enough memory (wanted %d)",
    "Invalid error catagory: %d",
    "Invalid error index: %d",
    "Corrupt datatype: %d at %d",
    "Recycling freed memory",
    "Invalid series width %d was %d (type %d)",
};

// Fills each %d of the template with the next argument.
std::string fill_template(const char* text, const int64_t* args) {
    std::string out;
    int next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(next < 3 ? args[next++] : 0);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

void fatal_error(int code, int64_t arg1, int64_t arg2, int64_t arg3) {
    const int64_t args[3] = {arg1, arg2, arg3};
    std::string text = "VANTO Internal Error: ";
    if (code > 0 && code < static_cast<int>(std::size(fatal_texts)))
        text += fill_template(fatal_texts[code], args);
    else {
        text += '#';
        text += std::to_string(code);
    }
    text += "\n\nProgram terminated abnormally.\nThis should never happen.\n"
            "Please report the details above to the VANTO developers.\n";
    fatal_message_box(text.c_str());
    std::_Exit(100);
}
