/*
 * Provides the two natives that build the action and operator functions at boot. Each action made
 * takes the next number from a shared counter, so the specs must be evaluated in the order of the
 * action numbers. An operator reuses the number and spec of an existing action, which must
 * therefore be defined first.
 */
#include "runtime/natives/makers.h"

#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/symbols.h"

namespace {

uint32_t next_action = 1;

}  // namespace

Value* native_action(Value* args, Cursor&) {
    // Numbers run from 1 to ACTION_COUNT inclusive; one spec more stops the boot.
    if (next_action > ACTION_COUNT) fatal_error(FATAL_TOO_MANY_ACTIONS, next_action);
    return make_native_value(args[0], next_action++, T_ACTION);
}

Value* native_infix(Value* args, Cursor&) {
    const Value* action = get_word_value(args[1]);
    if (action->type != T_ACTION) raise_invalid_arg(args[1]);
    Series* name = series_of(args[0]);
    // An index past the tail is clamped, which makes the name empty and leads to the invalid
    // argument error below.
    const uint32_t start = index_of(args[0]) < name->tail ? index_of(args[0]) : name->tail;
    const uint32_t symbol =
        intern_symbol(reinterpret_cast<const char*>(bytes_at(name, start)), name->tail - start);
    if (symbol == 0 || name->tail == start) raise_invalid_arg(args[0]);
    if (!is_op_symbol(canonical_symbol(symbol))) fatal_error(FATAL_INFIX_NAME, symbol);
    Value spec;
    set_series(spec, T_BLOCK, func_spec(*action));
    const Value op = *make_native_value(spec, action_number(*action), T_OP);
    Value word;
    make_word_cell(word, symbol);
    // Binding may add the word to the global context, so the value cell is looked up only
    // afterwards, from the index returned.
    const uint32_t index = static_cast<uint32_t>(bind_word(global_context, word, true));
    *block_at(frame_values(global_context), index) = op;
    return unset_value;
}

void define_boot_makers() {
    next_action = 1;
    define_native("action", "spec [block!]", native_action);
    define_native("infix", "name [string!] action [word!]", native_infix);
}
