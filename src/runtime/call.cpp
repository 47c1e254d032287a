// Calls of natives, actions and operators, from the evaluator and from
// native code; function! calls go on in function_call.cpp.
#include "runtime/call_args.h"
#include "runtime/natives/control.h"
#include "runtime/types/struct.h"

namespace {

// The datatype number of a datatype test is the integer of its spec.
uint8_t tested_type(const Value& action) {
    const Series* spec = series_at(func_spec(action));
    for (uint32_t i = 0; i < spec->tail; i++)
        if (block_at(spec, i)->type == T_INTEGER) return static_cast<uint8_t>(as_integer(*block_at(spec, i)));
    return T_END;
}

Value* run_action(const Value& fn, Value* args, Cursor& cursor) {
    const uint32_t action = action_number(fn);
    if (action == A_TYPE_TEST) return type_matches(args[0].type, tested_type(fn)) ? true_value : false_value;
    if (action == A_MAKE && args[0].type == T_DATATYPE) {
        // These makers take more values from the cursor.
        switch (datatype_of(args[0])) {
        case T_FUNCTION: {
            const Value body = *eval_next(cursor, false);
            if (body.type != T_BLOCK) raise_error_arg(ERR_INVALID_ARG, body);
            return make_function(args[1], body, global_context);
        }
        case T_ROUTINE: return make_routine_from(args, cursor);
        case T_STRUCT: return make_struct_from(args, cursor);
        default: break;
        }
    }
    return datatype_action_table[args[0].type](args, static_cast<int>(action));
}

}  // namespace

// An argument its quick type test did not take: a break, return or throw
// that arrived as an argument (false: it is then in result_value), a missing
// argument, a raised error, or a value of a type it does not take.
bool check_arg(const Value& fn, const Value& entry, const Value& arg, const Value& call_word, const Cursor& position) {
    const uint32_t types = entry_spec_index(entry);
    if (arg.type <= T_ERROR) {
        if (is_throw_value(arg)) {
            *result_value = arg;
            return false;
        }
        if (types == 0) {
            if (arg.type == T_ERROR) throw ScriptError{arg};
            eval.eval_position = position;
            raise_error_args(ERR_NO_ARG, call_word, arg_word(word_symbol(entry)));
        }
    }
    const Value& type_block = *block_at(series_at(func_spec(fn)), types);
    if (types && typeset_has(typeset_of(type_block), arg.type)) return true;
    eval.eval_position = position;
    raise_error_arg3(ERR_EXPECT_ARG, call_word, arg_word(word_symbol(entry)), type_block);
}

namespace {

// `args` are the cells reserved for the arguments and the end marker.
Value* run_native(const Value& fn, Value* args, Cursor& cursor, const Value& word, const Cursor* refinements,
                  const Cursor& position) {
    const Series* words = frame_words(func_frame(fn));
    const uint32_t n = words->tail;
    for (uint32_t i = 0; i < n; i++) set_none(args[i]);
    set_end(args[n]);
    if (!gather_args(fn, words, args, cursor, word, refinements, position)) return result_value;
    eval.eval_position = position;  // its errors stand near the call, not its last argument
    Value* r;
    if (fn.type == T_NATIVE) {
        const NativeFunc native = native_function(native_index(fn));
        if (!native) raise_error(ERR_BAD_INTERNAL);
        r = native(args, cursor);
    } else {
        r = run_action(fn, args, cursor);
    }
    if (r != result_value) *result_value = *r;  // most natives answer in the result cell already
    return result_value;
}

}  // namespace

namespace {

// The conditionals that a word calls most, answered without the general
// native call. Which native a value is, and the shape of its arguments, are
// taken from the value itself, so a word rebound to anything else (or a
// native of another spec) takes the general call.
enum class Conditional { none, either, if_then, unless };

Conditional conditional_of(const Value& native) {
    const NativeFunc f = native_function(native_index(native));
    uint32_t words;
    Conditional kind;
    if (f == native_either) {
        kind = Conditional::either;
        words = 3;
    } else if (f == native_if) {
        kind = Conditional::if_then;
        words = 4;
    } else if (f == native_unless) {
        kind = Conditional::unless;
        words = 2;
    } else {
        return Conditional::none;
    }
    const Series* list = frame_words(func_frame(native));
    if (list->tail != words) return Conditional::none;
    const uint32_t gathered = kind == Conditional::either ? 3 : 2;
    for (uint32_t i = 0; i < gathered; i++)
        if (block_at(list, i)->type != T_WORD) return Conditional::none;
    if (kind == Conditional::if_then && block_at(list, 2)->type != T_REFINEMENT) return Conditional::none;
    return kind;
}

// As run_native would: the native and its call word stand below the
// arguments, each argument passes the same type test, and the native's
// errors stand near the call.
Value* call_conditional(Conditional kind, const Value& native, Cursor& cursor, const Value& call_word) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    Value* cells = reserve_arg_cells(2 + 4);
    cells[0] = native;
    cells[1] = call_word;
    Value* args = cells + 2;
    for (int i = 0; i < 4; i++) set_none(args[i]);
    const Value& fn = cells[0];
    const Value& word = cells[1];
    eval.functions_called++;
    const Value* entries = block_data(frame_words(func_frame(fn)));
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(fn))->types)->data);
    const uint32_t gathered = kind == Conditional::either ? 3 : 2;
    for (uint32_t i = 0; i < gathered; i++) {
        eval_argument_into(cursor, args[i]);
        if (!typeset_has(typesets[i], args[i].type) && !check_arg(fn, entries[i], args[i], word, position)) {
            restore_arg_depth(depth);
            if (eval.trace_depth) eval.trace_depth--;
            return result_value;
        }
    }
    eval.eval_position = position;
    const bool truth = is_truthy(args[0]);
    const Value* chosen = nullptr;
    if (kind == Conditional::either)
        chosen = truth ? &args[1] : &args[2];
    else if ((kind == Conditional::if_then) == truth)
        chosen = &args[1];
    *result_value = chosen ? *do_block(series_of(*chosen), index_of(*chosen)) : *none_value;
    restore_arg_depth(depth);
    if (eval.trace_depth) eval.trace_depth--;
    return result_value;
}

}  // namespace

Value* call_native_word(const Value& native, Cursor& cursor, const Value* call_word) {
    if (!eval.function_trace) {
        const Conditional kind = conditional_of(native);
        if (kind != Conditional::none) return call_conditional(kind, native, cursor, *call_word);
    }
    return call_function(native, cursor, call_word, nullptr);
}

Value* call_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements) {
    const Cursor position = eval.eval_position;
    // The value may be held by nothing else (a path step's result): its spec
    // and body must outlive the argument expressions and the body.
    const uint32_t depth = arg_depth();
    // A native's or action's argument cells are reserved with the held ones.
    const uint32_t arg_cells = function.type == T_FUNCTION ? 0 : frame_words(func_frame(function))->tail + 1;
    Value* held = reserve_arg_cells(2 + arg_cells);
    held[0] = function;
    if (call_word)
        held[1] = *call_word;
    else
        set_none(held[1]);
    const Value& fn = held[0];
    const Value& word = held[1];
    if (eval.function_trace) {
        if (trace_hook) trace_hook(TRACE_CALL, word);
        eval.trace_depth++;
    }
    eval.functions_called++;
    Value* r = fn.type == T_FUNCTION ? run_function(fn, cursor, word, refinements, position)
                                     : run_native(fn, held + 2, cursor, word, refinements, position);
    restore_arg_depth(depth);
    if (eval.trace_depth) eval.trace_depth--;
    return r;
}

// An operator's left operand is kept on the argument stack while the right
// one is evaluated, unless it refers to nothing the collector owns.
Value* call_op(const Value& op, const Value& left, Cursor& cursor) {
    const Value fn = op;  // the right operand may set the operator's word
    const Value l = left;
    const Cursor position = eval.eval_position;  // where the left operand stands
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    if (!is_immediate(l.type)) *push_arg_cells(1) = l;
    if (eval.trace_flag && trace_hook) trace_hook(TRACE_INFIX, fn);
    const Value* right = eval_operand(cursor);
    Value* r = apply_op(fn, l, *right, position);
    restore_arg_depth(depth);
    return r;
}

// As call_op with a paren for the right operand, its step taken here.
Value* call_op_paren(const Value& op, const Value& left, Cursor& cursor) {
    const Value fn = op;
    const Value l = left;
    const Cursor position = eval.eval_position;
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    if (!is_immediate(l.type)) *push_arg_cells(1) = l;
    count_step();
    const Value* paren = cursor.cell();
    eval.eval_position = cursor;
    Series* block = series_of(*paren);
    const uint32_t index = index_of(*paren);
    cursor.index++;
    const Value* right = do_block(block, index);
    cursor.clip();
    Value* r = apply_op(fn, l, *right, position);
    restore_arg_depth(depth);
    return r;
}

Value* apply_op(const Value& fn, const Value& left, const Value& right, const Cursor& position) {
    if (right.type == T_END || right.type == T_UNSET) raise_error(ERR_NO_OP_ARG);
    const int action = static_cast<int>(action_number(fn));
    if (right.type == T_INTEGER && left.type == T_INTEGER &&
        integer_op(action, as_integer(left), as_integer(right), *result_value))
        return result_value;
    if (right.type == T_ERROR) return answer_value(right);
    const uint32_t depth = arg_depth();
    const uint32_t n = frame_words(func_frame(fn))->tail;
    if (n < 2) raise_error(ERR_BAD_INTERNAL);
    Value* args = push_arg_cells(n + 1);
    set_end(args[n]);
    args[0] = left;
    args[1] = right;
    eval.eval_position = position;
    *result_value = *datatype_action_table[args[0].type](args, action);
    restore_arg_depth(depth);
    return result_value;
}

Value* call_action(const Value& action, const Value* const* args, uint32_t count) {
    const uint32_t depth = arg_depth();
    Value* held = push_arg_cells(1);
    held[0] = action;
    eval.functions_called++;
    const uint32_t n = frame_words(func_frame(held[0]))->tail;
    Value* values = push_arg_cells(n + 1);
    set_end(values[n]);
    for (uint32_t i = 0; i < count && i < n; i++)
        if (args[i]) values[i] = *args[i];
    *result_value = *datatype_action_table[values[0].type](values, static_cast<int>(action_number(held[0])));
    restore_arg_depth(depth);
    return result_value;
}

