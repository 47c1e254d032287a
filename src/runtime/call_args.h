// Gathering a call's arguments from the cursor into its argument cells,
// shared by the native and function! calls.
#pragma once
#include <cstring>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/eval_step.h"
#include "runtime/symbols.h"

// An argument frame's word list never changes once made (only the global
// context grows, and a frame freed and made again starts with clear
// flags), so the shape of its arguments is taken at its first call and
// kept in the rest of the frame's flags.
static_assert(FRAME_BUSY == 0x01);
constexpr uint32_t CALL_DESCRIBED = 0x02;
constexpr uint32_t CALL_PLAIN = 0x04;       // only word! arguments before the first refinement, at most 255 entries
constexpr uint32_t CALL_LEADING_SHIFT = 8;  // the word! arguments before the first refinement
constexpr uint32_t CALL_WORDS_SHIFT = 16;   // all entries: arguments and refinements

inline uint32_t call_shape(const Series* words) {
    const uint32_t n = words->tail;
    uint32_t leading = 0;
    while (leading < n && block_at(words, leading)->type == T_WORD) leading++;
    uint32_t d = CALL_DESCRIBED;
    if (n <= 0xFF && (leading == n || block_at(words, leading)->type == T_REFINEMENT))
        d |= CALL_PLAIN | leading << CALL_LEADING_SHIFT | n << CALL_WORDS_SHIFT;
    return d;
}

// `cells` cells reserved on the argument stack, the first two holding the
// called value and its word (none without one): the value may be held by
// nothing else (a path step's result), and its spec and body must outlive
// the argument expressions and the body.
[[gnu::always_inline]] inline Value* hold_call(const Value& function, const Value* call_word, uint32_t cells) {
    Value* held = reserve_arg_cells(cells);
    held[0] = function;
    if (call_word)
        held[1] = *call_word;
    else
        set_none(held[1]);
    return held;
}

// The end of a call, however its arguments went: the argument stack back to
// its depth before the call and the tracer's depth dropped.
[[gnu::always_inline]] inline Value* end_call(uint32_t depth) {
    restore_arg_depth(depth);
    if (eval.trace_depth) eval.trace_depth--;
    return result_value;
}

inline Value arg_word(uint32_t symbol) {
    Value w;
    set_unbound_word(w, T_WORD, symbol);
    return w;
}

// A lit-word argument takes the next value as it stands; a get-word there is
// evaluated. At the end of the block it takes unset and the cursor stays.
inline Value literal_arg(Cursor& cursor) {
    const Value v = *cursor.cell();
    if (is_end(v)) return *unset_value;
    cursor.index++;
    if (v.type != T_GET_WORD) return v;
    return *word_cell(v);
}

// A get-word argument takes the next value as it stands; a bound word there
// gives its value, which is not called.
inline Value fetched_arg(Cursor& cursor) {
    const Value v = *cursor.cell();
    if (is_end(v)) return *unset_value;
    cursor.index++;
    if (v.type != T_WORD || !word_is_bound(v)) return v;
    return *bound_slot(v);
}

inline int32_t find_refinement(const Series* words, const Value& name) {
    const uint32_t c = canonical_symbol(word_symbol(name));
    for (uint32_t i = 0; i < words->tail; i++) {
        const Value& e = *block_at(words, i);
        if (e.type == T_REFINEMENT && entry_canonical(e) == c) return static_cast<int32_t>(i);
    }
    return -1;
}

// The conditional a native is when a word's call of it takes the
// conditional's own plain route (its blocks taken without a type test).
enum ConditionalKind : uint8_t { NOT_CONDITIONAL, COND_EITHER, COND_IF, COND_UNLESS };
ConditionalKind conditional_kind(const Value& native);
// A conditional's chosen block run as that route runs it.
const Value* run_chosen_block(const Value& block);

// The value of a bound get-word's step, or null.
inline const Value* get_word_step(Cursor& c) {
    const Value* cell = c.cell();
    if (cell->type != T_GET_WORD || !word_is_bound(*cell)) return nullptr;
    const Value* v = bound_slot(*cell);
    if (v->type == T_UNSET) return nullptr;
    count_step();
    eval.eval_position = c;
    c.index++;
    return v;
}

// One argument: a whole expression, its value in `out` (a cell that does not
// move). Besides the steps the evaluator takes inline, a call by a word
// (through CallAt, given the word's cell and value), a get-word and a
// set-word take their steps here, not in a whole eval_next. A word's value
// is found once, whether it answers as it stands or is called.
template <const Value* (*CallAt)(Cursor&, const Value*, const Value*)>
[[gnu::always_inline]] inline void argument_into(Cursor& c, Value& out) {
    const Value* v = nullptr;
    if (!eval.trace_flag && !(v = word_or_value_step<CallAt>(c))) v = get_word_step(c);
    if (!v) {
        out = *expression_step(c);
        return;
    }
    out = *v;
    if (op_follows(c)) out = *infix_steps(&out, c);
}

// An argument its quick type test did not take: a break, return or throw
// that arrived as an argument (false: it is then in result_value), a missing
// argument, a raised error, or a value of a type it does not take.
bool check_arg(const Value& fn, const Value& entry, const Value& arg, const Value& call_word, const Cursor& position);

// Gathers the arguments of one call; false when an error! of code 0..2
// arrived as an argument (it is then in result_value).
[[gnu::always_inline]] inline bool gather_args(const Value& fn, const Series* words, Value* args, Cursor& cursor,
                                               const Value& call_word, const Cursor* refinements,
                                               const Cursor& position) {
    const uint32_t n = words->tail;
    // The frame outlives the call (its function is held), and its word list and typesets never grow.
    const Value* entries = block_data(words);
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame_at(func_frame(fn))->types)->data);
    Cursor refs = refinements ? *refinements : Cursor{nullptr, 0};
    uint32_t i = 0;
    for (;;) {
        for (; i < n; i++) {
            const uint8_t kind = entries[i].type;
            Value& arg = args[i];
            if (kind == T_WORD) {
                argument_into<call_argument_step>(cursor, arg);
            } else if (kind == T_REFINEMENT) {
                break;
            } else if (kind == T_LIT_WORD) {
                arg = literal_arg(cursor);
            } else if (kind == T_GET_WORD) {
                arg = fetched_arg(cursor);
            } else {
                eval.eval_position = position;
                raise_error_arg(ERR_INVALID_ARG, arg_word(word_symbol(entries[i])));
            }
            if (!typeset_has(typesets[i], arg.type) && !check_arg(fn, entries[i], arg, call_word, position))
                return false;
        }
        // Refinements are taken in the order the path names them.
        if (!refs.series || refs.index >= refs.series->tail) return true;
        const Value name = *refs.cell();
        if (name.type != T_WORD) return true;
        const int32_t r = find_refinement(words, name);
        if (r < 0) {
            eval.eval_position = position;
            raise_error_args(ERR_NO_REFINE, call_word, name);
        }
        set_logic(args[r], true);
        i = static_cast<uint32_t>(r) + 1;
        refs.index++;
    }
}

// A function's body run with the call word as the `where` of its errors (a
// catch frame puts the caller's back when an error leaves). Kept as 16
// bytes, so that it takes one move each way.
template <class RunBody>
[[gnu::always_inline]] inline void with_call_word(const Value& word, RunBody run_body) {
    unsigned char caller[sizeof(Value)];
    std::memcpy(caller, &eval.current_function_word, sizeof caller);
    eval.current_function_word = word;
    run_body();
    std::memcpy(&eval.current_function_word, caller, sizeof caller);
}

// An operator whose right operand is a paren, which `run_paren` runs: the
// left operand is held meanwhile, unless it refers to nothing the collector
// owns, and the operator is the one its word held before the paren ran.
template <class RunParen>
STEP_INLINE Value* op_with_paren(const Value& op, const Value& left, RunParen run_paren) {
    const Value fn = op;
    const Value l = left;
    const Cursor position = eval.eval_position;  // where the left operand stands
    eval.functions_called++;
    const uint32_t depth = arg_depth();
    if (!is_immediate(l.type)) *push_arg_cells(1) = l;
    const Value* right = run_paren();
    Value* r = result_value;
    if (right->type != T_INTEGER || l.type != T_INTEGER ||
        !integer_op(static_cast<int>(action_number(fn)), as_integer(l), as_integer(*right), *r))
        r = apply_op(fn, l, *right, position);
    restore_arg_depth(depth);
    return r;
}

// Two cells change places as two 16-byte moves each way.
inline void swap_cells(Value& a, Value& b) {
    unsigned char x[sizeof(Value)], y[sizeof(Value)];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    std::memcpy(&a, y, sizeof y);
    std::memcpy(&b, x, sizeof x);
}

// A function that is not running takes its arguments in its frame's own
// values, and its frame is busy until the call ends, however it ends.
struct BusyFrame {
    Frame* node;
    explicit BusyFrame(Frame* f) : node(f) { f->flags |= FRAME_BUSY; }
    ~BusyFrame() { node->flags &= ~FRAME_BUSY; }
    BusyFrame(const BusyFrame&) = delete;
    BusyFrame& operator=(const BusyFrame&) = delete;
};

// A recursive call gathers its arguments on the argument stack, so that the
// argument expressions still see the caller's values. Once all are in, they
// change places with the caller's values, which wait in those cells (where
// the collector sees them) and come back when the call ends, however it
// ends. Words bound to the frame thus always read the running call's values.
struct SwappedValues {
    Value* own;
    const Value* saved;
    uint32_t n;
    STEP_INLINE SwappedValues(Frame* node, Value* args, uint32_t count)
        : own(block_data(series_at(node->values))), saved(args), n(count) {
        if (n == 1) {  // the commonest, without the loop's set-up
            swap_cells(own[0], args[0]);
            return;
        }
        for (uint32_t i = 0; i < n; i++) swap_cells(own[i], args[i]);
    }
    // The same with the arguments at hand: the caller's values go straight to
    // the waiting cells and the arguments to the frame.
    STEP_INLINE SwappedValues(Frame* node, Value* waiting, const Value* values, uint32_t leading, uint32_t count)
        : own(block_data(series_at(node->values))), saved(waiting), n(count) {
        if (n == 1 && leading == 1) {
            waiting[0] = own[0];
            own[0] = values[0];
            return;
        }
        for (uint32_t i = 0; i < n; i++) {
            waiting[i] = own[i];
            if (i < leading)
                own[i] = values[i];
            else
                set_none(own[i]);
        }
    }
    STEP_INLINE ~SwappedValues() {
        if (n == 1) {
            own[0] = saved[0];
            return;
        }
        for (uint32_t i = 0; i < n; i++) own[i] = saved[i];
    }
    SwappedValues(const SwappedValues&) = delete;
    SwappedValues& operator=(const SwappedValues&) = delete;
};
