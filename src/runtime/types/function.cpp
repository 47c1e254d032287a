// The dispatcher of native!, action!, op! and function! values: reflection
// and identity.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"

namespace {

// The argument words and refinements, as unbound words of their kinds.
Value* argument_words(const Value& fn) {
    const Series* words = frame_words(func_frame(fn));
    // One cell more than there are words, for the end marker written after the last one.
    Series* out = make_series(words->tail + 1, sizeof(Value));
    // Each word keeps its type, so a refinement stays a refinement, but loses its binding to the
    // function's frame.
    for (uint32_t i = 0; i < words->tail; i++)
        set_unbound_word(*block_at(out, i), block_at(words, i)->type, word_symbol(*block_at(words, i)));
    out->tail = words->tail;
    set_end(*block_at(out, out->tail));
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}

Value* reflect(const Value& fn, int which) {
    switch (which) {
    case A_FIRST:
        return argument_words(fn);
    case A_SECOND:
        set_series(*result_value, T_BLOCK, func_spec(fn));
        return result_value;
    default:
        // The third part depends on the kind: a function! gives its body, a native! gives none,
        // and the remaining kinds give their action number.
        if (fn.type == T_FUNCTION)
            set_series(*result_value, T_BLOCK, func_body(fn));
        else if (fn.type == T_NATIVE)
            set_none(*result_value);
        else
            set_integer(*result_value, static_cast<int32_t>(action_number(fn)));
        return result_value;
    }
}

}  // namespace

Value* function_type_dispatch(Value* args, int action) {
    const Value fn = args[0];
    switch (action) {
    case A_PICK: {
        // A pick argument that is not an integer! becomes 0 and so ends in the past-end error.
        const int32_t n = args[1].type == T_INTEGER ? as_integer(args[1]) : 0;
        if (n < 1 || n > 3) raise_error(ERR_PAST_END);
        // Relies on the first three ordinals being numbered in a row: pick 2 becomes A_SECOND.
        return reflect(fn, A_FIRST + n - 1);
    }
    case A_FIRST:
    case A_SECOND:
    case A_THIRD:
        return reflect(fn, action);
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        // The equality forms all test identity through same_cell; specs and bodies are not
        // compared here.
        return same_cell(args[0], args[1]) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return same_cell(args[0], args[1]) ? false_value : true_value;
    default:
        raise_cannot_use(fn.type, action);
    }
}
