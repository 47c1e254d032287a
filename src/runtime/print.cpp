// Output primitives over the console output.
#include "runtime/print.h"

#include <cstdio>
#include <cstring>

#include "runtime/console_hooks.h"
#include "runtime/symbols.h"

// Output goes to one destination per call, chosen in write_output: the capture string while one is
// set, else the console's write hook, else stdout, flushed at once.
ConsoleHooks console_hooks;

namespace {

constexpr int MOST_SPACES = 78;

std::string* output_capture;

void write_output(const char* bytes, size_t n) {
    if (n == 0) return;
    if (output_capture) {
        output_capture->append(bytes, n);
    } else if (console_hooks.write) {
        console_hooks.write(bytes, n);
    } else {
        std::fwrite(bytes, 1, n, stdout);
        std::fflush(stdout);
    }
}

}  // namespace

// Hands back the capture it replaces, so a caller can restore it when done and captures can nest;
// null ends capturing.
std::string* set_output_capture(std::string* capture) {
    std::string* before = output_capture;
    output_capture = capture;
    return before;
}

void print_bytes(const char* bytes, size_t n) { write_output(bytes, n); }

void print_newline() { write_output("\n", 1); }

void print_cstr(const char* text) {
    if (!text) text = "!!!NULL!!!";
    write_output(text, std::strlen(text));
}

void print_spaces(int n) {
    static const char spaces[MOST_SPACES + 1] =
        "                                                                              ";
    // Needed before the cast below: -1 turned into a size_t would be an enormous length. Counts
    // above 78 are cut to 78.
    if (n <= 0) return;
    write_output(spaces, static_cast<size_t>(n < MOST_SPACES ? n : MOST_SPACES));
}

void print_word_name(const Value& word) {
    const Series* name = symbol_name(word_symbol(word));
    write_output(reinterpret_cast<const char*>(name->data), name->tail);
}

void print_line(const char* text) {
    print_cstr(text);
    print_newline();
}
