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

namespace {

// A block is reduced first; its values are formed with blanks between them.
// A break, return or throw met while reducing ends the print and is answered.
Value* print_reduced(const Value& value, bool line_break) {
    const uint32_t depth = protect_depth();
    Value shown = value;
    if (value.type == T_BLOCK) {
        shown = *reduce_block(series_of(value), index_of(value));
        if (is_throw_value(shown)) {
            restore_protect_depth(depth);
            return answer_value(shown);
        }
        save_value(shown);
    }
    if (line_break) {
        print_value_line(shown, 0, false);
    } else {
        print_value(shown, 0, false);
    }
    restore_protect_depth(depth);
    return unset_value;
}

}  // namespace

Value* do_script_text(const uint8_t* text, uint32_t length) {
    const uint32_t depth = protect_depth();
    Value header;
    const Value body = *load_script(text, length, &header, false, nullptr);
    if (body.type == T_ERROR) throw_error(body);
    save_value(body);
    bind_global(value_at(body));
    Value* result = do_block(series_of(body), index_of(body));
    restore_protect_depth(depth);
    return result;
}

Value* native_halt(Value*, Cursor&) { halt_evaluation(); }

Value* native_prin(Value* args, Cursor&) {
    return print_reduced(args[0], false);
}

Value* native_print(Value* args, Cursor&) {
    return print_reduced(args[0], true);
}

Value* native_quit(Value* args, Cursor&) {
    if (is_truthy(args[0])) boot.exit_code = as_integer(args[1]);
    quit_program(nullptr);
}
