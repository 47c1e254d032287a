// function! calls: the argument frame taken for the call, the body run, and
// the exit rules at the function's boundary.
#include "runtime/base_shortcuts.h"
#include "runtime/call_args.h"
#include "runtime/plan.h"

namespace {

[[gnu::always_inline]] inline void run_body(const Value& fn) {
    Value* r = run_body_block(func_body(fn));
    if (r != result_value) *result_value = *r;
}

[[gnu::always_inline]] inline void run_called_body(const Value& fn, const Value& word) {
    with_call_word(word, [&]() STEP_LAMBDA { run_body(fn); });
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

// The function's shape, taken at its first call.
[[gnu::noinline]] uint32_t describe_function(Frame* node) {
    node->flags |= call_shape(series_at(node->words));
    return node->flags;
}

// The body of a function with a stand-in, run by the stand-in when it holds.
// Inline: only the calls of functions with a stand-in come here.
[[gnu::always_inline]] inline void run_or_stand_in(const Value* held, const Frame* node) {
    ShortcutMeasure m{};
    if (take_shortcut(held[0], node, m)) return;
    run_called_body(held[0], held[1]);
    if (m.shortcut) keep_shortcut_counts(m);
}

// The body of a call with refinements: a stand-in's too (which decides by
// the refinements' values in the frame), unless the tracer is told.
inline void run_refined_body(const Value* held, const Frame* node) {
    if ((node->flags & SHORTCUT_MASK) && !eval.function_trace)
        run_or_stand_in(held, node);
    else
        run_called_body(held[0], held[1]);
}

// A call with refinements, lit-word or get-word arguments, or the tracer told.
// A recursive call's arguments are gathered above the held cells.
template <bool Recursive>
[[gnu::noinline]] Value* run_general(const Value& function, Cursor& cursor, const Value* call_word,
                                     const Cursor* refinements) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    Frame* node = frame_at(func_frame(function));
    const Series* words = series_at(node->words);
    const uint32_t n = words->tail;
    Value* held = hold_call(function, call_word, Recursive ? 2 + n : 2);
    const Value& fn = held[0];
    const Value& word = held[1];
    Value* args = Recursive ? held + 2 : block_data(series_at(node->values));
    for (uint32_t i = 0; i < n; i++) set_none(args[i]);
    if (eval.function_trace) {
        if (trace_hook) trace_hook(TRACE_CALL, word);
        eval.trace_depth++;
    }
    eval.functions_called++;
    bool gathered;
    if constexpr (Recursive) {
        gathered = gather_args(fn, words, args, cursor, word, refinements, position);
        if (gathered) {
            const SwappedValues swapped(node, args, n);
            run_refined_body(held, node);
        }
    } else {
        const BusyFrame busy(node);
        gathered = gather_args(fn, words, args, cursor, word, refinements, position);
        if (gathered) run_refined_body(held, node);
    }
    if (gathered && result_value->type == T_ERROR) function_exit(fn, *result_value, &position);
    return end_call(depth);
}

// The arguments of a call that run_plain takes, all evaluated, each passing
// its type test; false when a break, return or throw arrived as one.
[[gnu::always_inline]] inline bool gather_plain(const Value* held, const Frame* node, Value* args, uint32_t leading,
                                                Cursor& cursor, const Cursor& position) {
    // The frame outlives the call (its function is held), and its typesets never change.
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(node->types)->data);
    for (uint32_t i = 0; i < leading; i++) {
        argument_into<call_argument_step>(cursor, args[i]);
        if (!typeset_has(typesets[i], args[i].type) &&
            !check_arg(held[0], *block_at(series_at(node->words), i), args[i], held[1], position))
            return false;
    }
    return true;
}

// A call whose arguments are all evaluated, with no refinement named: as
// run_general, with one loop and no kind tests (`d` is the frame's flags).
// `StandIn`: the function has a stand-in, which may take its body's place.
template <bool Recursive, bool StandIn = false>
Value* run_plain(const Value& function, Cursor& cursor, const Value* call_word, Frame* node, uint32_t d) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    const uint32_t leading = d >> CALL_LEADING_SHIFT & 0xFF;
    Value* held = hold_call(function, call_word, Recursive ? 2 + n : 2);
    Value* args = Recursive ? held + 2 : block_data(series_at(node->values));
    if (n == 1)
        set_none(args[0]);
    else
        for (uint32_t i = 0; i < n; i++) set_none(args[i]);
    eval.functions_called++;
    bool gathered;
    if constexpr (Recursive) {
        gathered = gather_plain(held, node, args, leading, cursor, position);
        if (gathered) {
            const SwappedValues swapped(node, args, n);
            if constexpr (StandIn)
                run_or_stand_in(held, node);
            else
                run_called_body(held[0], held[1]);
        }
    } else {
        const BusyFrame busy(node);
        gathered = gather_plain(held, node, args, leading, cursor, position);
        if (gathered) {
            if constexpr (StandIn)
                run_or_stand_in(held, node);
            else
                run_called_body(held[0], held[1]);
        }
    }
    if (gathered && result_value->type == T_ERROR) function_exit(held[0], *result_value, &position);
    return end_call(depth);
}

}  // namespace

namespace {

// run_plain out of line, as every route of run_function is: it then only
// tells the routes apart and keeps no registers for any one of them.
template <bool Recursive, bool StandIn = false>
[[gnu::noinline]] Value* run_plain_call(const Value& function, Cursor& cursor, const Value* call_word, Frame* node,
                                        uint32_t d) {
    return run_plain<Recursive, StandIn>(function, cursor, call_word, node, d);
}

// A call that is not plain (refinements, arguments of other kinds, a
// stand-in, the tracer told) and that no stand-in's own route takes.
[[gnu::noinline]] Value* run_unplain(const Value& function, Cursor& cursor, const Value* call_word,
                                     const Cursor* refinements, Frame* node, uint32_t d) {
    if (!(d & CALL_DESCRIBED)) {  // the first call: told again once the shape is known
        describe_function(node);
        return run_function(function, cursor, call_word, refinements);
    }
    // Whether the function is running cannot change before its arguments
    // are gathered: a call that the tracer could make ends before it returns.
    const bool recursive = d & FRAME_BUSY;
    if (d & SHORTCUT_MASK && !refinements && !eval.function_trace)
        return recursive ? run_plain_call<true, true>(function, cursor, call_word, node, d)
                         : run_plain_call<false, true>(function, cursor, call_word, node, d);
    return recursive ? run_general<true>(function, cursor, call_word, refinements)
                     : run_general<false>(function, cursor, call_word, refinements);
}

}  // namespace

Value* run_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements) {
    Frame* node = frame_at(func_frame(function));
    const uint32_t d = node->flags;
    if ((d & (CALL_DESCRIBED | CALL_PLAIN)) != (CALL_DESCRIBED | CALL_PLAIN) || refinements || eval.function_trace) {
        // A frame is given its stand-in described, so an undescribed one has none.
        if ((d & (SHORTCUT_MASK | FRAME_BUSY)) == APPEND << SHORTCUT_SHIFT && !refinements && !eval.function_trace)
            return append_call(function, cursor, call_word, node);
        if (tries_single_arguments(d, refinements))
            return simple_stand_in(function, cursor, call_word, refinements, node);
        return run_unplain(function, cursor, call_word, refinements, node, d);
    }
    // As in run_unplain, whether the function is running is known here.
    const bool recursive = d & FRAME_BUSY;
    return recursive ? run_plain_call<true>(function, cursor, call_word, node, d)
                     : run_plain_call<false>(function, cursor, call_word, node, d);
}

Value* run_shortcut_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements) {
    Frame* node = frame_at(func_frame(function));
    return run_unplain(function, cursor, call_word, refinements, node, node->flags);
}

void run_gathered_body(const Value* held, const Frame* node) { run_or_stand_in(held, node); }

Value* apply_function(const Value& function, const Value* const* args, uint32_t count, bool all_cells) {
    const Value fn = function;
    if (fn.type != T_FUNCTION) raise_error_arg(ERR_INVALID_ARG, fn);
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    *push_arg_cells(1) = fn;
    const FrameId f = func_frame(fn);
    Frame* node = frame_at(f);
    const Series* words = series_at(node->words);
    const uint32_t n = words->tail;
    const bool recursive = node->flags & FRAME_BUSY;
    Value* cells = recursive ? push_arg_cells(n) : block_data(series_at(node->values));
    if (!recursive)
        for (uint32_t i = 0; i < n; i++) set_none(cells[i]);
    for (uint32_t i = 0; i < count && i < n; i++) {
        if (!all_cells && block_at(words, i)->type == T_REFINEMENT) break;
        if (args[i]) cells[i] = *args[i];
    }
    if (recursive) {
        const SwappedValues swapped(node, cells, n);
        run_body(fn);
    } else {
        const BusyFrame busy(node);
        run_body(fn);
    }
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
