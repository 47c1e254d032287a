// function! calls: the frame entered (or fresh values for a recursive
// call), the body run, and the exit rules at the function's boundary.
#include "runtime/call_args.h"

namespace {

// The argument cells of a function! call. A function that is not running
// uses its frame's own values; a recursive call gathers into values of its
// own and puts them in the frame only once the arguments are in, so that the
// argument expressions still see the caller's values. The frame-stack entry
// lets any catch frame put everything back. Natives and actions take their
// arguments on the argument stack instead: nothing is bound to their frames.
struct CallFrame {
    FrameId frame;
    uint32_t depth;  // frame-stack tail before this call's entry
    Series* temp;    // the recursive call's values, null when the frame's own are used
    Value* args;
};

[[gnu::always_inline]] inline CallFrame enter_frame(FrameId f) {
    CallFrame c{f, frame_stack->tail, nullptr, nullptr};
    Frame* node = frame_at(f);
    if (!(node->flags & FRAME_BUSY)) {
        node->flags |= FRAME_BUSY;
        push_frame_entry(f, 0);
        Series* values = series_at(node->values);
        c.args = block_data(values);
        for (uint32_t i = 0; i < values->tail; i++) set_none(c.args[i]);
    } else {
        c.temp = take_call_values(series_at(node->values)->tail);
        push_frame_entry(0, series_id(c.temp));
        c.args = block_data(c.temp);
    }
    return c;
}

// A recursive call's values replace the frame's; its entry now records the caller's.
void install_values(const CallFrame& c) {
    if (!c.temp) return;
    Frame* node = frame_at(c.frame);
    set_cell(*block_at(frame_stack, frame_stack->tail - 1), T_OBJECT, c.frame, node->values);
    node->values = series_id(c.temp);
}

bool has_attribute(const Value& function, const char* name) {
    const Series* spec = series_at(func_spec(function));
    const Value* attrs = nullptr;
    if (spec->tail > 0 && block_at(spec, 0)->type == T_BLOCK)
        attrs = block_at(spec, 0);
    else if (spec->tail > 1 && block_at(spec, 0)->type == T_STRING && block_at(spec, 1)->type == T_BLOCK)
        attrs = block_at(spec, 1);
    if (!attrs) return false;
    Value word;
    make_word_cell(word, intern_symbol(name));
    return find_word_in_block(word, value_at(*attrs)) != 0;
}

}  // namespace

// In a file of its own, so that the far more frequent call of a native or
// action keeps its registers for itself.
Value* run_function(const Value& fn, Cursor& cursor, const Value& word, const Cursor* refinements,
                    const Cursor& position) {
    const CallFrame c = enter_frame(func_frame(fn));
    if (!gather_args(fn, frame_words(c.frame), c.args, cursor, word, refinements, position)) {
        unwind_frame_stack(c.depth);
        return result_value;
    }
    install_values(c);
    const Value caller = eval.current_function_word;
    eval.current_function_word = word;
    *result_value = *do_block(series_at(func_body(fn)), 0);
    eval.current_function_word = caller;
    unwind_frame_stack(c.depth);
    if (result_value->type == T_ERROR) function_exit(fn, *result_value, &position);
    return result_value;
}

Value* apply_function(const Value& function, const Value* const* args, uint32_t count, bool all_cells) {
    const Value fn = function;
    if (fn.type != T_FUNCTION) raise_error_arg(ERR_INVALID_ARG, fn);
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    *push_arg_cells(1) = fn;
    const CallFrame c = enter_frame(func_frame(fn));
    const Series* words = frame_words(c.frame);
    for (uint32_t i = 0; i < count && i < words->tail; i++) {
        if (!all_cells && block_at(words, i)->type == T_REFINEMENT) break;
        if (args[i]) c.args[i] = *args[i];
    }
    install_values(c);
    *result_value = *do_block(series_at(func_body(fn)), 0);
    unwind_frame_stack(c.depth);
    restore_arg_depth(depth);
    if (result_value->type == T_ERROR) function_exit(fn, *result_value, nullptr);
    return result_value;
}

Value* function_exit(const Value& function, const Value& result, const Cursor* position) {
    const Value r = result;
    const int code = error_code(r);
    const Value* arg1 = code <= 2 ? error_field(r, ERROR_ARG1) : nullptr;
    if (arg1 && arg1->type == T_ERROR && has_attribute(function, "catch")) {
        const Value carried = *arg1;
        set_error_near(carried, position && position->series ? position->cell() : nullptr);
        throw ScriptError{carried};
    }
    if (code == 1 && !has_attribute(function, "throw"))
        *result_value = arg1 ? *arg1 : *unset_value;
    else
        *result_value = r;
    return result_value;
}
