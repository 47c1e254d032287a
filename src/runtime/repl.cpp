// The read-evaluate-print loop of the console.
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/console_hooks.h"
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

// The output port copies the text, and that copy may run the collector:
// the molded text stays protected until it is out.
void print_series(Series* text) {
    save_series(text);
    print_bytes(reinterpret_cast<const char*>(bytes_at(text, 0)), text->tail);
    restore_protect_depth(protect_depth() - 1);
}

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
    // The start-up code is done: an error raised before a typed line runs
    // (a syntax error) must not show where start-up stopped as its Near.
    eval.eval_position = Cursor(nullptr, 0);
    while (boot.repl_run) {
        const CatchState saved = CatchState::save();
        try {
            const int32_t status = console_hooks.poll_status ? console_hooks.poll_status() : CONSOLE_NORMAL;
            if (status == CONSOLE_CLOSED) break;
            if (status == CONSOLE_ESCAPE) console_hooks.print_escape();
            if (boot.repl_echo) print_console_text("prompt", ">> ");
            buffer->tail = 0;
            const int32_t read = console_hooks.read_command ? console_hooks.read_command(buffer) : CONSOLE_CLOSED;
            if (read == CONSOLE_CLOSED) break;
            if (read < 0) halt_evaluation();
            term_series(buffer);
            with_memory_errors([&] { eval_command(buffer); });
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
