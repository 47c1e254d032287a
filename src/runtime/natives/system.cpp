// The console and program natives: print, prin, quit, halt and do.
#include "runtime/natives/system.h"

#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/load_script.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/print.h"

uint32_t scripts_failed;

namespace {

// A block is reduced first; its values are formed with blanks between them.
void print_value(const Value& value, bool line_break) {
    const uint32_t depth = protect_depth();
    Value shown = value;
    if (value.type == T_BLOCK) {
        shown = *reduce_block(series_of(value), index_of(value));
        save_value(shown);
    }
    Series* text = form_value(shown);
    print_bytes(reinterpret_cast<const char*>(bytes_at(text, 0)), text->tail);
    if (line_break) print_newline();
    restore_protect_depth(depth);
}

}  // namespace

Value* do_script_text(const uint8_t* text, uint32_t length) {
    const uint32_t depth = protect_depth();
    Value header;
    const Value body = *load_script(text, length, &header, false, nullptr);
    if (body.type == T_ERROR) throw_error(body);
    save_value(body);
    bind_global(value_at(body));
    try {
        Value* result = do_block(series_of(body), index_of(body));
        restore_protect_depth(depth);
        return result;
    } catch (const ScriptError&) {
        scripts_failed++;
        throw;
    }
}

Value* native_halt(Value*, Cursor&) { halt_evaluation(); }

Value* native_prin(Value* args, Cursor&) {
    print_value(args[0], false);
    return unset_value;
}

Value* native_print(Value* args, Cursor&) {
    print_value(args[0], true);
    return unset_value;
}

Value* native_quit(Value* args, Cursor&) {
    if (is_truthy(args[0])) boot.exit_code = as_integer(args[1]);
    quit_program(nullptr);
}

Value* native_unset(Value* args, Cursor&) {
    const auto unset_word = [](const Value& word) {
        if (!is_word_type(word.type)) return;
        if (!word_is_bound(word)) raise_error_arg(ERR_NOT_DEFINED, word);
        set_unset(*block_at(frame_values(word_frame(word)), word_index(word)));
    };
    if (args[0].type == T_BLOCK) {
        Series* words = series_of(args[0]);
        for (uint32_t i = index_of(args[0]); i < words->tail; i++) unset_word(*block_at(words, i));
    } else {
        unset_word(args[0]);
    }
    return unset_value;
}
