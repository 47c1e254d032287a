// Printing molded and formed values to the console, cut at a limit: the
// REPL's result line, error messages and probe print through these.
#include <cstring>

#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/print.h"

namespace {

// The console takes text without NUL bytes, so the text goes out in the
// pieces between them.
void print_text(const Series* s) {
    const auto* text = reinterpret_cast<const char*>(s->data);
    uint32_t start = 0;
    while (start < s->tail) {
        const void* nul = std::memchr(text + start, 0, s->tail - start);
        const uint32_t i = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : s->tail;
        if (i > start) print_bytes(text + start, i - start);
        start = i + 1;
    }
}

}  // namespace

void print_value(const Value& v, uint32_t limit, bool mold) {
    // A string formed whole is its own bytes: they go out from where they
    // stand when one piece takes them all, as the output copies them before
    // any script code runs.
    if (v.type == T_STRING && !mold && !limit) {
        const Series* s = series_of(v);
        const uint32_t at = index_of(v) < s->tail ? index_of(v) : s->tail;
        const auto* text = reinterpret_cast<const char*>(bytes_at(s, at));
        if (!std::memchr(text, 0, s->tail - at)) {
            print_bytes(text, s->tail - at);
            return;
        }
    }
    // Writing to an output port runs script code: the text must outlive it.
    Series* text = mold_limited(v, limit, mold);
    const uint32_t depth = protect_depth();
    save_series(text);
    print_text(text);
    restore_protect_depth(depth);
}

void print_value_line(const Value& v, uint32_t limit, bool mold) {
    print_value(v, limit, mold);
    print_newline();
}

void print_molded(const Value& v, uint32_t limit) { print_value(v, limit, true); }

void print_molded_line(const Value& v, uint32_t limit) { print_value_line(v, limit, true); }
