// The read-evaluate-print loop of the console.
#include "host/console_io.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/print.h"
#include "runtime/scan.h"

namespace {

constexpr uint32_t INPUT_ROOM = 1020;
constexpr uint32_t PROMPT_LIMIT = 64;
constexpr uint32_t RESULT_LIMIT = 128;

void print_series(const Series* text) { print_bytes(reinterpret_cast<const char*>(bytes_at(text, 0)), text->tail); }

// A console field formed (a block is evaluated first), or the fallback text.
void print_console_text(const char* name, const char* fallback) {
    const Value* field = object_field(*system_field(SYS_CONSOLE), name);
    if (!field || field->type == T_NONE) {
        print_cstr(fallback);
        return;
    }
    Value shown = *field;
    if (shown.type == T_BLOCK) {
        const Value block = shown;
        shown = *try_block(series_of(block), index_of(block), true);
        if (is_raised_error(shown)) {
            Value* prompt = object_field(*system_field(SYS_CONSOLE), name);
            set_series(*prompt, T_STRING, series_id(make_cstr(fallback)));
            raise_error(ERR_BAD_PROMPT);
        }
    }
    print_series(mold_limited(shown, PROMPT_LIMIT, false));
}

// Whether the text leaves a block, paren, braced string or quoted string open.
bool input_is_open(const Series* text) {
    int depth = 0, braces = 0;
    bool quoted = false;
    for (uint32_t i = 0; i < text->tail; i++) {
        const uint8_t c = *bytes_at(text, i);
        if (quoted) {
            if (c == '^') i++;
            else if (c == '"' || c == '\n') quoted = false;
            continue;
        }
        if (braces) {
            if (c == '^') i++;
            else if (c == '{') braces++;
            else if (c == '}') braces--;
            continue;
        }
        switch (c) {
        case ';':
            while (i < text->tail && *bytes_at(text, i) != '\n') i++;
            break;
        case '"': quoted = true; break;
        case '{': braces = 1; break;
        case '[': case '(': depth++; break;
        case ']': case ')': depth--; break;
        default: break;
        }
    }
    return depth > 0 || braces > 0;
}

// Reads one command; false when the input has ended.
bool read_command(Series* buffer) {
    buffer->tail = 0;
    if (read_input_line(buffer) < 0) return false;
    while (input_is_open(buffer)) {
        append_series(buffer, "\n", 1);
        if (read_input_line(buffer) < 0) break;
    }
    term_series(buffer);
    return true;
}

void eval_command(Series* buffer) {
    Value* loaded = scan_source(bytes_at(buffer, 0), buffer->tail);
    const Value code = *loaded;
    if (series_of(code)->tail == 0) return;
    save_value(code);
    const Value result = *do_global_block(series_of(code), index_of(code));
    if (result.type == T_ERROR) print_error(result);
    if (!boot.repl_echo || (result.type != T_DATATYPE && result.type < T_WORD)) return;
    print_console_text("result", "== ");
    print_series(mold_limited(result, RESULT_LIMIT, true));
    print_newline();
}

}  // namespace

void console_repl() {
    Series* buffer = make_series(INPUT_ROOM, 1);
    save_series(buffer);
    while (boot.repl_run) {
        const CatchState saved = CatchState::save();
        try {
            if (boot.repl_echo) print_console_text("prompt", ">> ");
            if (!read_command(buffer)) break;
            eval_command(buffer);
        } catch (const ScriptError& e) {
            saved.restore();
            report_error(e.error);
        } catch (const Halt&) {
            saved.restore();
        }
        saved.restore();
    }
    if (boot.repl_echo) print_newline();
}
