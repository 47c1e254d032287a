// Calls of natives, actions and operators, from the evaluator and from
// native code; function! calls go on in function_call.cpp.
#include "runtime/call_args.h"
#include "runtime/natives/control.h"
#include "runtime/natives/test_steps.h"
#include "runtime/path_pick.h"
#include "runtime/path_update.h"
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

// `args` are the cells reserved for the arguments and the end marker. Out
// of line: the calls that come here (refinements, literal arguments, the
// tracer) are rare.
[[gnu::noinline]] Value* run_native(const Value& fn, Value* args, Cursor& cursor, const Value& word,
                                    const Cursor* refinements, const Cursor& position) {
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

// A native's or action's frame is never busy: its calls take their cells
// on the argument stack.
constexpr uint32_t CALL_DISPATCHED = 0x08;  // an action that its dispatcher answers alone: no test, no maker
constexpr uint32_t CALL_ROUTE_SHIFT = 4;    // a Route, in four bits
constexpr uint32_t CALL_ROUTE_MASK = 15;

// Which copy of the plain call takes a call: by its count of arguments, or
// the conditionals that a word calls most. Which native a conditional is,
// and the shape of its arguments, are taken from the value itself, so a
// native of another spec takes the plain call of its own shape.
// ONE_AT_ONCE: one argument before any refinement, of a native (not a
// conditional) or of an action that its dispatcher answers alone (tail,
// length?, clear, copy ...), which takes an argument of one value or word at
// once.
// ALL_BLOCK, ANY_BLOCK: all and any, which run a block written as it stands
// without a call of the native.
// TWO_AT_ONCE: two arguments before any refinement, of an action that its
// dispatcher answers alone (find, to, skip ...), which takes two arguments
// of one cell each at once.
enum Route : uint32_t {
    LEADING_0, LEADING_1, LEADING_2, LEADING_3, LEADING_ANY, EITHER, IF_THEN, UNLESS, ONE_AT_ONCE, ALL_BLOCK, ANY_BLOCK,
    TWO_AT_ONCE
};

Route conditional_of(const Value& native) {
    const NativeFunc f = native_function(native_index(native));
    uint32_t words;
    Route kind;
    if (f == native_either) {
        kind = EITHER;
        words = 3;
    } else if (f == native_if) {
        kind = IF_THEN;
        words = 4;
    } else if (f == native_unless) {
        kind = UNLESS;
        words = 2;
    } else {
        return LEADING_ANY;
    }
    const Series* list = frame_words(func_frame(native));
    if (list->tail != words) return LEADING_ANY;
    const uint32_t gathered = kind == EITHER ? 3 : 2;
    // Its blocks are taken without a type test (gather_conditional).
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(native))->types)->data);
    for (uint32_t i = 0; i < gathered; i++)
        if (block_at(list, i)->type != T_WORD || (i > 0 && !typeset_has(typesets[i], T_BLOCK))) return LEADING_ANY;
    if (kind == IF_THEN && block_at(list, 2)->type != T_REFINEMENT) return LEADING_ANY;
    return kind;
}

// all and any of their own spec, one block! argument.
Route test_block_of(const Value& native) {
    const NativeFunc f = native_function(native_index(native));
    if (f != native_all && f != native_any) return LEADING_ANY;
    const Series* list = frame_words(func_frame(native));
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(native))->types)->data);
    if (list->tail != 1 || block_at(list, 0)->type != T_WORD || !typeset_has(typesets[0], T_BLOCK)) return LEADING_ANY;
    return f == native_all ? ALL_BLOCK : ANY_BLOCK;
}

[[gnu::noinline]] uint32_t describe_call(const Value& fn) {
    Frame* frame = frame_at(func_frame(fn));
    uint32_t d = call_shape(series_at(frame->words));
    const uint32_t leading = d & CALL_PLAIN ? d >> CALL_LEADING_SHIFT & 0xFF : LEADING_ANY;
    Route route = leading < LEADING_ANY ? static_cast<Route>(leading) : LEADING_ANY;
    if (fn.type == T_NATIVE) {
        if (const Route kind = conditional_of(fn); kind != LEADING_ANY) route = kind;
    } else if (action_number(fn) != A_TYPE_TEST && action_number(fn) != A_MAKE) {
        d |= CALL_DISPATCHED;
    }
    if (route == LEADING_1 && (d & CALL_DISPATCHED || fn.type == T_NATIVE)) route = ONE_AT_ONCE;
    // insert and change most often take a call first (insert tail s x), and
    // select a computed key (select h join k i): the TWO_AT_ONCE route would
    // only test such calls and leave them to the plain call.
    if (route == LEADING_2 && d & CALL_DISPATCHED && action_number(fn) != A_INSERT && action_number(fn) != A_CHANGE &&
        action_number(fn) != A_SELECT)
        route = TWO_AT_ONCE;
    if (fn.type == T_NATIVE)
        if (const Route kind = test_block_of(fn); kind != LEADING_ANY) route = kind;
    frame->flags |= d | route << CALL_ROUTE_SHIFT;
    return frame->flags;
}

// The descriptor of a call that call_plain takes, or 0. Tracing calls takes
// the general call, which tells the tracer.
[[gnu::always_inline]] inline uint32_t plain_call(const Value& function, const Cursor* refinements) {
    if (refinements || eval.function_trace) return 0;
    uint32_t d = frame_at(func_frame(function))->flags;
    if (!(d & CALL_DESCRIBED)) d = describe_call(function);
    return d & CALL_PLAIN ? d : 0;
}

// The copy of the plain call that a descriptor names, called through a table
// so that each copy saves only the registers its own path uses.
using PlainCall = Value* (*)(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d);
extern const PlainCall plain_routes[12];
inline Value* call_plain_any(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d) {
    return plain_routes[d >> CALL_ROUTE_SHIFT & CALL_ROUTE_MASK](function, cursor, call_word, d);
}

// The argument of a call of the ONE_AT_ONCE route at `cell`: a value that
// answers itself or a bound word's value of the type the call takes, with no
// operator after it. Null for any other.
inline const Value* simple_arg(const Value* cell, const Value* fn) {
    const Value* arg = cell;
    if (!is_self_value(arg->type)) {
        if (arg->type != T_WORD || !word_is_bound(*arg)) return nullptr;
        arg = bound_slot(*arg);
        if (!is_plain_word_value(arg->type)) return nullptr;
    }
    if (cell[1].type == T_WORD && is_op_word_symbol(word_symbol(cell[1]))) return nullptr;
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(*fn))->types)->data);
    return typeset_has(typesets[0], arg->type) ? arg : nullptr;
}

// The steps of a call of one simple argument, `cursor` at the call's word
// (Whole false: the word's step is the caller's, the cursor at the
// argument, the call's position left as it is): both steps counted and
// placed as call_plain takes them.
template <bool Whole>
[[gnu::always_inline]] inline void simple_steps(Cursor& cursor) {
    if constexpr (Whole) {
        count_step();
        eval.eval_position = cursor;
        cursor.index++;
    }
    count_step();
    cursor.index++;
}

// The cells of a frame's refinements set to none, one store each and no
// loop test: a jump into the run of stores by the count (find's frame sets
// fifteen on each call). Longer frames take a loop.
[[gnu::always_inline]] inline void set_none_cells(Value* cells, uint32_t n) {
    switch (n) {
    default:
        for (uint32_t i = 16; i < n; i++) set_none(cells[i]);
        [[fallthrough]];
    case 16: set_none(cells[15]); [[fallthrough]];
    case 15: set_none(cells[14]); [[fallthrough]];
    case 14: set_none(cells[13]); [[fallthrough]];
    case 13: set_none(cells[12]); [[fallthrough]];
    case 12: set_none(cells[11]); [[fallthrough]];
    case 11: set_none(cells[10]); [[fallthrough]];
    case 10: set_none(cells[9]); [[fallthrough]];
    case 9: set_none(cells[8]); [[fallthrough]];
    case 8: set_none(cells[7]); [[fallthrough]];
    case 7: set_none(cells[6]); [[fallthrough]];
    case 6: set_none(cells[5]); [[fallthrough]];
    case 5: set_none(cells[4]); [[fallthrough]];
    case 4: set_none(cells[3]); [[fallthrough]];
    case 3: set_none(cells[2]); [[fallthrough]];
    case 2: set_none(cells[1]); [[fallthrough]];
    case 1: set_none(cells[0]); [[fallthrough]];
    case 0: break;
    }
}

// Such a call's cells above the tail: `arg`, its refinements (all none) and
// the end marker.
[[gnu::always_inline]] inline void simple_cells(Value* args, const Value* arg, uint32_t n) {
    if (n > 1) set_none_cells(args + 1, n - 1);  // most have no refinement
    set_end(args[n]);
    args[0] = *arg;
}

// Such a call of an action that its dispatcher answers. Nothing but the
// countdown's checks (which change no value) runs between the call's word
// and the dispatcher, so the action needs no holding.
template <bool Whole>
[[gnu::always_inline]] inline Value* dispatched_call(const Value* fn, const Value* arg, uint32_t d, Cursor& cursor) {
    simple_steps<Whole>(cursor);
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    const int action = static_cast<int>(action_number(*fn));
    Value* args = reserve_arg_cells(n + 1);
    simple_cells(args, arg, n);
    const Value* r = datatype_action_table[args[0].type](args, action);
    if (r != result_value) *result_value = *r;
    if constexpr (Whole) cursor.clip();
    return end_call(depth);
}

// Such a call of a native, which may run code: held with its word as
// call_plain holds it.
template <bool Whole>
[[gnu::always_inline]] inline Value* native_call(const Value* fn, const Value* arg, uint32_t d,
                                                 const Value* call_word, Cursor& cursor) {
    simple_steps<Whole>(cursor);
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    Value* args = hold_call(*fn, call_word, 3 + n) + 2;
    simple_cells(args, arg, n);
    const NativeFunc f = native_function(native_index(args[-2]));
    if (!f) raise_error(ERR_BAD_INTERNAL);
    const Value* r = f(args, cursor);
    if (r != result_value) *result_value = *r;
    if constexpr (Whole) cursor.clip();
    return end_call(depth);
}

// The argument at `cell` of a call of the ONE_AT_ONCE route when it is
// simple (and nothing traces steps), else null.
[[gnu::always_inline]] inline const Value* one_arg(const Value* fn, const Value* cell, uint32_t d) {
    if ((d >> CALL_ROUTE_SHIFT & CALL_ROUTE_MASK) != ONE_AT_ONCE || eval.trace_flag) return nullptr;
    return simple_arg(cell, fn);
}

// A function! called by the bound word at the cursor, as eval_next calls it.
[[gnu::noinline]] const Value* function_call_at(Cursor& c, const Value* cell, const Value* v) {
    count_step();
    eval.eval_position = c;
    c.index++;
    const Value* r = run_function(*v, c, cell, nullptr);
    c.clip();
    return r;
}

// The step of a call by the bound word at the cursor, `v` its value, when
// it is a function, native or action, as eval_next takes it but for the
// operators after it; null for any other value.
// The step of a plain call by the bound word at the cursor, `v` its value
// and `d` its descriptor, through the copy of the plain call that `d` names.
[[gnu::always_inline]] inline const Value* routed_call_at(Cursor& c, const Value* cell, const Value* v, uint32_t d) {
    count_step();
    eval.eval_position = c;
    c.index++;
    const Value* r = call_plain_any(*v, c, cell, d);
    c.clip();
    return r;
}

// The step of a plain call by the bound word at the cursor, `v` its value
// and `d` its descriptor, as eval_next takes it but for the operators after it.
[[gnu::always_inline]] inline const Value* described_call(Cursor& c, const Value* cell, const Value* v, uint32_t d) {
    if (const Value* arg = one_arg(v, cell + 1, d))
        return d & CALL_DISPATCHED ? dispatched_call<true>(v, arg, d, c) : native_call<true>(v, arg, d, cell, c);
    return routed_call_at(c, cell, v, d);
}

[[gnu::always_inline]] inline const Value* word_call_at(Cursor& c, const Value* cell, const Value* v) {
    if (v->type != T_NATIVE && v->type != T_ACTION) return v->type == T_FUNCTION ? function_call_at(c, cell, v) : nullptr;
    const uint32_t d = plain_call(*v, nullptr);
    if (!d) return nullptr;
    return described_call(c, cell, v, d);
}

// A call of the ONE_AT_ONCE route whose descriptor its caller found: out of
// line, for the caller that takes the other plain calls in its own frame.
[[gnu::noinline]] const Value* one_route_call_at(Cursor& c, const Value* cell, const Value* v, uint32_t d) {
    return described_call(c, cell, v, d);
}

// The value a path b/k picks as the path's walk answers it, b a bound word
// whose value is a block! or hash! and k a positive integer within it; null
// for any other path, which the walk takes.
inline const Value* picked_value(const Value& path) {
    const Value* names = two_value_path(path);
    if (!names || names[0].type != T_WORD || names[1].type != T_INTEGER || !word_is_bound(names[0])) return nullptr;
    const Value* head = bound_slot(names[0]);
    uint32_t position;
    if (!picked_position(*head, as_integer(names[1]), position)) return nullptr;
    return block_at(series_of(*head), position);
}

// The step of a plain call's argument as argument_into takes it, a word's
// value found once whether it is called or answered as it stands: a value
// that answers itself, a bound word's value, a call by a word, a get-word's
// value, a block's value picked by a path (to integer! fields/5); null for
// any other step.
inline const Value* plain_argument_step(Cursor& c) {
    if (eval.trace_flag) return nullptr;
    const Value* cell = c.cell();
    const Value* v = cell;
    if (cell->type == T_WORD && word_is_bound(*cell)) {
        v = bound_slot(*cell);
        if (!is_plain_word_value(v->type)) return word_call_at(c, cell, v);
    } else if (cell->type == T_PATH) {
        if (!(v = picked_value(*cell))) return nullptr;
    } else if (!is_self_value(cell->type)) {
        return get_word_step(c);
    }
    count_step();
    eval.eval_position = c;
    c.index++;
    return v;
}

[[gnu::always_inline]] inline void plain_argument(Cursor& c, Value& out) {
    const Value* v = plain_argument_step(c);
    if (!v) {
        out = *expression_step(c);
        return;
    }
    out = *v;
    if (op_follows(c)) out = *infix_steps(&out, c);
}

}  // namespace

const Value* call_argument_step(Cursor& c, const Value* cell, const Value* v) { return word_call_at(c, cell, v); }

namespace {

// A plain call's cells on the argument stack: the function and its call
// word held, `n` argument cells set to none and ended, the call counted.
[[gnu::always_inline]] inline Value* open_plain_call(const Value& function, const Value* call_word, uint32_t n) {
    Value* held = hold_call(function, call_word, 3 + n);
    set_none_cells(held + 2, n);
    set_end(held[2 + n]);
    eval.functions_called++;
    return held;
}

// Whether the call's argument i has a type its word takes; if not, the
// argument's error stands near `position`.
[[gnu::always_inline]] inline bool typed_argument(const Value* held, const uint64_t* typesets, uint32_t i,
                                                  const Value& arg, const Cursor& position) {
    return typeset_has(typesets[i], arg.type) ||
           check_arg(held[0], *block_at(frame_words(func_frame(held[0])), i), arg, held[1], position);
}

// A call of a native or action whose arguments are all evaluated, with no
// refinement named: as run_native would, with one loop and no kind tests.
// The function and its call word stand below the arguments, each argument
// passes the same type test, and the function's errors stand near the call.
// `Leading` is the count of arguments, or ANY_LEADING to read it from `d`:
// the common counts have their own copies, their loops unrolled.
constexpr uint32_t ANY_LEADING = 0xFF;

template <uint32_t Leading>
Value* call_plain(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    const uint32_t leading = Leading == ANY_LEADING ? d >> CALL_LEADING_SHIFT & 0xFF : Leading;
    Value* held = open_plain_call(function, call_word, n);
    Value* args = held + 2;
    const Value& fn = held[0];
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(fn))->types)->data);
#pragma GCC unroll 4
    for (uint32_t i = 0; i < leading; i++) {
        plain_argument(cursor, args[i]);
        if (!typed_argument(held, typesets, i, args[i], position)) {
            return end_call(depth);
        }
    }
    eval.eval_position = position;  // its errors stand near the call, not its last argument
    const Value* r;
    if (d & CALL_DISPATCHED) {
        r = datatype_action_table[args[0].type](args, static_cast<int>(action_number(fn)));
    } else if (fn.type == T_NATIVE) {
        const NativeFunc native = native_function(native_index(fn));
        if (!native) raise_error(ERR_BAD_INTERNAL);
        r = native(args, cursor);
    } else {
        r = run_action(fn, args, cursor);
    }
    if (r != result_value) *result_value = *r;  // most natives answer in the result cell already
    return end_call(depth);
}

// The value of a block of one value, the one that answers itself or one bound
// word whose value is no function (not an error!, which a run would throw),
// counted and placed as its run would; null for any other block.
inline const Value* one_value_block(Series* block, uint32_t index) {
    if (eval.trace_flag || index + 1 != block->tail) return nullptr;
    const Value* cell = block_at(block, index);
    const Value* v = cell;
    if (cell->type == T_WORD && word_is_bound(*cell)) {
        v = bound_slot(*cell);
        if (!is_plain_word_value(v->type)) return nullptr;
    } else if (!is_self_value(cell->type)) {
        return nullptr;
    }
    if (v->type == T_ERROR) return nullptr;
    eval.blocks_run++;
    count_step();
    eval.eval_position = Cursor{block, index};
    return v;
}

// A condition `word: f ...` with f a bound word whose value is a native or
// action of the plain call (`either here: find counts word`): both steps
// taken here, in the conditional's frame, as set_word_next takes them; false,
// with nothing done, for any other.
inline bool set_word_condition(Cursor& c, const Value* cell, Value& out) {
    if (!word_is_bound(cell[0]) || cell[1].type != T_WORD || !word_is_bound(cell[1])) return false;
    const Value* v = bound_slot(cell[1]);
    if (v->type != T_NATIVE && v->type != T_ACTION) return false;
    const uint32_t d = plain_call(*v, nullptr);
    if (!d) return false;
    const Value word = cell[0];
    const uint32_t at = c.index;
    count_step();
    eval.eval_position = c;
    count_step();
    eval.eval_position.index = at + 1;
    c.index = at + 2;
    Value* r = call_plain_any(*v, c, cell + 1, d);
    c.clip();
    if (op_follows(c)) r = eval_infix(r, c);
    out = *set_word_result(word, r, c, at);
    return true;
}

// A call by a word out of line, for the caller that takes the commonest calls in its own frame.
[[gnu::noinline]] const Value* argument_call_at(Cursor& c, const Value* cell, const Value* v) {
    return word_call_at(c, cell, v);
}

// A condition begun by a bound word, as plain_argument takes it, but for a
// plain call of more than one argument or of one that is not simple (`if
// find line "error"`), whose step is taken here, in the conditional's frame,
// as word_call_at takes it; false, with nothing done, for an unbound word.
inline bool word_condition(Cursor& c, const Value* cell, Value& out) {
    if (!word_is_bound(*cell)) return false;
    const Value* v = bound_slot(*cell);
    const Value* r;
    uint32_t d;
    if (is_plain_word_value(v->type)) {
        count_step();
        eval.eval_position = c;
        c.index++;
        r = v;
    } else if ((v->type == T_NATIVE || v->type == T_ACTION) && (d = plain_call(*v, nullptr))) {
        r = (d >> CALL_ROUTE_SHIFT & CALL_ROUTE_MASK) == ONE_AT_ONCE ? one_route_call_at(c, cell, v, d)
                                                                     : routed_call_at(c, cell, v, d);
    } else if (!(r = argument_call_at(c, cell, v))) {
        out = *expression_step(c);
        return true;
    }
    out = *r;
    if (op_follows(c)) out = *infix_steps(&out, c);
    return true;
}

// A conditional's arguments, its blocks (most often written as they stand)
// taken without a whole step each; false when a break, return or throw
// arrived as one. Apart from the call, so that the chosen block runs on a
// smaller machine frame in an unoptimised build.
template <uint32_t Gathered>
inline bool gather_conditional(Value* held, Cursor& cursor, const Cursor& position) {
    Value* args = held + 2;
    const Value& fn = held[0];
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(fn))->types)->data);
#pragma GCC unroll 3
    for (uint32_t i = 0; i < Gathered; i++) {
        const Value* cell = cursor.cell();
        if (i == 0 && cell->type == T_SET_WORD && !eval.trace_flag && set_word_condition(cursor, cell, args[0])) {
            // the condition's set-word and call taken whole
        } else if (i == 0 && cell->type == T_WORD && !eval.trace_flag && word_condition(cursor, cell, args[0])) {
            // the condition's word taken whole
        } else if (i > 0 && cell->type == T_BLOCK && !eval.trace_flag) {
            count_step();
            eval.eval_position = cursor;
            cursor.index++;
            args[i] = *cell;
            if (!op_follows(cursor)) continue;  // a block, which its cell takes
            args[i] = *eval_infix(&args[i], cursor);
        } else {
            plain_argument(cursor, args[i]);
        }
        if (!typed_argument(held, typesets, i, args[i], position)) return false;
    }
    return true;
}

// A conditional's call: as call_plain, the chosen block run here.
template <Route Kind>
Value* call_conditional(const Value& function, Cursor& cursor, const Value* call_word) {
    constexpr uint32_t gathered = Kind == EITHER ? 3 : 2;
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    Value* held = hold_call(function, call_word, 2 + gathered);
    Value* args = held + 2;
    for (uint32_t i = 0; i < gathered; i++) set_none(args[i]);
    eval.functions_called++;
    if (!gather_conditional<gathered>(held, cursor, position)) return end_call(depth);
    eval.eval_position = position;  // its errors stand near the call, not its last argument
    const bool truth = is_truthy(args[0]);
    const Value* chosen = Kind == EITHER ? &args[truth ? 1 : 2] : (Kind == IF_THEN) == truth ? &args[1] : nullptr;
    const Value* r = none_value;
    if (chosen) {
        Series* block = series_of(*chosen);
        const uint32_t index = index_of(*chosen);
        r = one_value_block(block, index);
        if (!r) r = run_chosen_update(block, index);
        if (!r) r = do_loop_body(block, index);
    }
    if (r != result_value) *result_value = *r;
    return end_call(depth);
}

// Out of line: a profile that finds one conditional hottest would otherwise
// inline it into call_native_word, whose every other route then pays its
// saved registers.
template <Route Kind>
[[gnu::noinline]] Value* conditional_route(const Value& function, Cursor& cursor, const Value* call_word, uint32_t) {
    return call_conditional<Kind>(function, cursor, call_word);
}

// The ONE_AT_ONCE route (and ALL_BLOCK's and ANY_BLOCK's other arguments):
// its argument taken at once when it is simple.
Value* one_route(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d) {
    if (eval.trace_flag) return call_plain<1>(function, cursor, call_word, d);
    if (const Value* arg = simple_arg(cursor.cell(), &function))
        return d & CALL_DISPATCHED ? dispatched_call<false>(&function, arg, d, cursor)
                                   : native_call<false>(&function, arg, d, call_word, cursor);
    return call_plain<1>(function, cursor, call_word, d);
}

// An argument of the TWO_AT_ONCE route when one cell gives it, as
// plain_argument_step takes it: a value that answers itself, a bound word's
// value, a block's value picked by a path (find totals fields/3); null for
// any other.
inline const Value* one_cell_arg(const Value* cell) {
    // A word first: the commonest first argument (find counts word).
    if (cell->type == T_WORD) {
        if (!word_is_bound(*cell)) return nullptr;
        const Value* v = bound_slot(*cell);
        return is_plain_word_value(v->type) ? v : nullptr;
    }
    if (cell->type == T_PATH) return picked_value(*cell);
    return is_self_value(cell->type) ? cell : nullptr;
}

// The TWO_AT_ONCE route once both arguments are known to be one cell each,
// `a` and `b` their values: when the action takes their types, copied at
// once and their steps counted and placed as call_plain's. Nothing but the
// countdown's checks runs before the dispatcher, so the action needs no
// holding; the arguments are in their cells before those checks.
[[gnu::noinline]] Value* two_at_once(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d,
                                     const Value* a, const Value* b) {
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(function))->types)->data);
    if (!typeset_has(typesets[0], a->type) || !typeset_has(typesets[1], b->type))
        return call_plain<2>(function, cursor, call_word, d);
    const Cursor position = eval.eval_position;
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    const int action = static_cast<int>(action_number(function));
    Value* args = reserve_arg_cells(n + 1);
    set_none_cells(args + 2, n - 2);
    set_end(args[n]);
    args[0] = *a;
    args[1] = *b;
    count_step();
    eval.eval_position = cursor;
    count_step();
    cursor.index += 2;
    eval.eval_position = position;  // its errors stand near the call, not its last argument
    const Value* r = datatype_action_table[args[0].type](args, action);
    if (r != result_value) *result_value = *r;
    return end_call(depth);
}

// The TWO_AT_ONCE route when its first argument is one cell with no operator
// after it, `first` its value, and the second no single cell: as
// call_plain<2>, without finding the first again.
[[gnu::noinline]] Value* first_found(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d,
                                     const Value* first) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    Value* held = open_plain_call(function, call_word, n);
    Value* args = held + 2;
    const Value& fn = held[0];
    args[0] = *first;
    quiet_value_step(cursor);
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(fn))->types)->data);
    if (!typed_argument(held, typesets, 0, args[0], position)) return end_call(depth);
    plain_argument(cursor, args[1]);
    if (!typed_argument(held, typesets, 1, args[1], position)) return end_call(depth);
    eval.eval_position = position;  // its errors stand near the call, not its last argument
    const Value* r = datatype_action_table[args[0].type](args, static_cast<int>(action_number(fn)));
    if (r != result_value) *result_value = *r;
    return end_call(depth);
}

// The TWO_AT_ONCE route: two arguments of one cell each with no operator
// after either as two_at_once takes them, a first argument of one cell as
// first_found takes it, any other call as call_plain takes it. Only tests,
// which save no register, so that a call they refuse (a first argument
// that is a call) goes on at once.
Value* two_route(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d) {
    const Value* cell = cursor.cell();
    if (eval.trace_flag) return call_plain<2>(function, cursor, call_word, d);
    const Value* a = one_cell_arg(cell);
    if (!a || is_op_word(cell[1])) return call_plain<2>(function, cursor, call_word, d);
    // The cell after the second is read only when the second is no end marker.
    const Value* b = one_cell_arg(cell + 1);
    if (!b || is_op_word(cell[2])) return first_found(function, cursor, call_word, d, a);
    return two_at_once(function, cursor, call_word, d, a, b);
}

// The ALL_BLOCK and ANY_BLOCK routes: a block that stands as it is, with no
// operator after it, run here as the native runs it, its step counted and
// placed and the call held as call_plain holds it; any other argument as
// one_route takes it.
template <bool All>
Value* test_block_route(const Value& function, Cursor& cursor, const Value* call_word, uint32_t d) {
    const Value* cell = cursor.cell();
    // The cell after the block is read only because the block is no end marker.
    if (eval.trace_flag || cell->type != T_BLOCK ||
        (cell[1].type == T_WORD && is_op_word_symbol(word_symbol(cell[1]))))
        return one_route(function, cursor, call_word, d);
    const Cursor position = eval.eval_position;
    count_step();
    eval.eval_position = cursor;
    cursor.index++;
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    Value* held = hold_call(function, call_word, 4);
    held[2] = *cell;
    set_end(held[3]);
    eval.eval_position = position;  // its errors stand near the call, not its argument
    Series* block = series_of(held[2]);
    const uint32_t index = index_of(held[2]);
    const Value* r = test_steps<All>(block, index);
    if (r != result_value) *result_value = *r;
    return end_call(depth);
}

// In Route order.
const PlainCall plain_routes[12] = {call_plain<0>, call_plain<1>, call_plain<2>, call_plain<3>,
                                    call_plain<ANY_LEADING>, conditional_route<EITHER>, conditional_route<IF_THEN>,
                                    conditional_route<UNLESS>, one_route, test_block_route<true>,
                                    test_block_route<false>, two_route};

// A native or action with any arguments and refinements, and the tracer told.
[[gnu::noinline]] Value* call_general(const Value& function, Cursor& cursor, const Value* call_word,
                                      const Cursor* refinements) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    // A native's or action's argument cells are reserved with the held ones.
    const uint32_t arg_cells = frame_words(func_frame(function))->tail + 1;
    Value* held = hold_call(function, call_word, 2 + arg_cells);
    const Value& fn = held[0];
    const Value& word = held[1];
    if (eval.function_trace) {
        if (trace_hook) trace_hook(TRACE_CALL, word);
        eval.trace_depth++;
    }
    eval.functions_called++;
    Value* r = run_native(fn, held + 2, cursor, word, refinements, position);
    restore_arg_depth(depth);
    if (eval.trace_depth) eval.trace_depth--;
    return r;
}

}  // namespace

ConditionalKind conditional_kind(const Value& native) {
    if (native.type != T_NATIVE) return NOT_CONDITIONAL;
    uint32_t d = frame_at(func_frame(native))->flags;
    if (!(d & CALL_DESCRIBED)) d = describe_call(native);
    switch (d >> CALL_ROUTE_SHIFT & CALL_ROUTE_MASK) {
    case EITHER: return COND_EITHER;
    case IF_THEN: return COND_IF;
    case UNLESS: return COND_UNLESS;
    default: return NOT_CONDITIONAL;
    }
}

const Value* run_chosen_block(const Value& block) {
    Series* s = series_of(block);
    const uint32_t index = index_of(block);
    const Value* r = one_value_block(s, index);
    if (!r) r = run_chosen_update(s, index);
    return r ? r : do_loop_body(s, index);
}

Value* call_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements) {
    if (function.type == T_FUNCTION) return run_function(function, cursor, call_word, refinements);
    if (const uint32_t d = plain_call(function, refinements)) return call_plain_any(function, cursor, call_word, d);
    return call_general(function, cursor, call_word, refinements);
}

Value* call_native_word(const Value& native, Cursor& cursor, const Value* call_word) {
    if (const uint32_t d = plain_call(native, nullptr)) return call_plain_any(native, cursor, call_word, d);
    return call_general(native, cursor, call_word, nullptr);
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
    // A call by a word (`6 = length? fields`) takes its step here, without a whole eval_next.
    const Value* right = plain_argument_step(cursor);
    if (!right) right = eval_next(cursor, true);
    // Integers on both sides (`6 = length? fields`) are answered here, as apply_op answers them.
    Value* r = result_value;
    if (right->type != T_INTEGER || l.type != T_INTEGER ||
        !integer_op(static_cast<int>(action_number(fn)), as_integer(l), as_integer(*right), *result_value))
        r = apply_op(fn, l, *right, position);
    restore_arg_depth(depth);
    return r;
}

// As call_op with a paren for the right operand, its step taken here.
Value* call_op_paren(const Value& op, const Value& left, Cursor& cursor) {
    return op_with_paren(op, left, [&]() STEP_LAMBDA {
        count_step();
        const Value* paren = cursor.cell();
        eval.eval_position = cursor;
        Series* block = series_of(*paren);
        const uint32_t index = index_of(*paren);
        cursor.index++;
        const Value* right = do_block(block, index);
        cursor.clip();
        return right;
    });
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
    // Operands copied first: either may be the cell just above the tail.
    const Value l = left;
    const Value r = right;
    Value* args = reserve_arg_cells(n + 1);
    args[0] = l;
    args[1] = r;
    for (uint32_t i = 2; i < n; i++) set_none(args[i]);
    set_end(args[n]);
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

