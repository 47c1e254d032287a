// The common steps of the evaluator, inline for its callers that take
// arguments and operands: a value that answers itself, or a bound word whose
// value is no function, with no operator after it.
#pragma once
#include "runtime/context.h"
#include "runtime/dispatch.h"
#include "runtime/eval.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

// Inline into the step where the compiler optimises; unoptimised, an inlined
// body's locals would all stay in the frame of each step of a recursion.
#if defined(__OPTIMIZE__)
#define STEP_INLINE [[gnu::always_inline]] inline
#else
#define STEP_INLINE [[gnu::noinline]] inline
#endif
// A lambda that an inline helper of the step calls, inlined into it.
#define STEP_LAMBDA __attribute__((always_inline))

void step_checks();
// step_checks where no collection waits and no console poll is due: the
// count and the stack check, inline.
inline void quiet_step_checks() {
    eval.values_evaluated += eval.countdown_start;
    eval.countdown_start = eval.stack_check_countdown = STACK_CHECK_EVERY;
    check_stack();
    eval.poll_countdown--;
}
// A native or action called by a word (not while tracing calls); `call_word` is copied before anything runs.
Value* call_native_word(const Value& native, Cursor& cursor, const Value* call_word);
// A function! call: its frame taken, arguments gathered, body run and exit rules applied.
Value* run_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements);
// An operator whose right operand is a paren (not while tracing).
Value* call_op_paren(const Value& op, const Value& left, Cursor& cursor);
// The rest of a step once its first value is in `out`: the operators that
// follow (called once op_follows found the first).
Value* eval_infix(Value* out, Cursor& cursor);

// Integer arithmetic and comparison of two integers, done by the evaluator
// instead of the dispatcher; false when the dispatcher must answer (an overflow raises there).
// Inline even where the profile finds many callers: a call costs more than the test it makes.
STEP_INLINE bool integer_op(int action, int32_t a, int32_t b, Value& out) {
    int32_t n;
    if (action == A_ADD) {  // the commonest, before the jump table
        if (__builtin_add_overflow(a, b, &n)) return false;
        set_integer(out, n);
        return true;
    }
    switch (action) {
    case A_SUBTRACT:
        if (__builtin_sub_overflow(a, b, &n)) return false;
        set_integer(out, n);
        return true;
    case A_MULTIPLY:
        if (__builtin_mul_overflow(a, b, &n)) return false;
        set_integer(out, n);
        return true;
    case A_DIVIDE:  // an inexact quotient is a decimal!
        if (b == 0 || (b == -1 && a == INT32_MIN) || a % b != 0) return false;
        set_integer(out, a / b);
        return true;
    case A_REMAINDER:
        if (b == 0) return false;
        set_integer(out, b == -1 ? 0 : a % b);
        return true;
    case A_EQUAL: case A_STRICT_EQUAL: case A_SAME: set_logic(out, a == b); return true;
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: set_logic(out, a != b); return true;
    case A_GREATER: set_logic(out, a > b); return true;
    case A_LESSER: set_logic(out, a < b); return true;
    case A_GREATER_OR_EQUAL: set_logic(out, a >= b); return true;
    case A_LESSER_OR_EQUAL: set_logic(out, a <= b); return true;
    default: return false;
    }
}

// The stack check, the console poll, the step count and a collection asked
// for while the collector was held off wait for a countdown, so the common
// step costs a decrement.
inline void count_step() {
    if (--eval.stack_check_countdown == 0) step_checks();
}

constexpr uint64_t type_bit(uint8_t t) { return uint64_t{1} << t; }
// What a word step answers as it stands: anything but a function, unset, and
// the lit forms (which answer a word and a path).
constexpr uint64_t PLAIN_WORD_VALUES =
    ~(type_bit(T_END) | type_bit(T_UNSET) | type_bit(T_NATIVE) | type_bit(T_ACTION) | type_bit(T_ROUTINE) |
      type_bit(T_OP) | type_bit(T_FUNCTION) | type_bit(T_LIT_WORD) | type_bit(T_LIT_PATH));
inline bool is_plain_word_value(uint8_t t) { return t < 64 && (PLAIN_WORD_VALUES >> t & 1); }

// The functions a word calls with no more ado: all but operators and routines.
constexpr uint64_t CALLED_VALUES = type_bit(T_NATIVE) | type_bit(T_ACTION) | type_bit(T_FUNCTION);
inline bool is_called_value(uint8_t t) { return t < 64 && (CALLED_VALUES >> t & 1); }

// Which cell types answer themselves: the literal datatypes.
constexpr uint64_t SELF_VALUES = ~(type_bit(T_END) | type_bit(T_CONTEXT) | type_bit(T_NATIVE) |
                                   type_bit(T_ACTION) | type_bit(T_ROUTINE) | type_bit(T_OP) |
                                   type_bit(T_FUNCTION) | type_bit(T_ANY_TYPE) | type_bit(T_ANY_WORD) |
                                   type_bit(T_ANY_FUNCTION) | type_bit(T_NUMBER) | type_bit(T_SERIES) |
                                   type_bit(T_ANY_STRING) | type_bit(T_ANY_BLOCK) | type_bit(T_WORD) |
                                   type_bit(T_SET_WORD) | type_bit(T_GET_WORD) | type_bit(T_LIT_WORD) |
                                   type_bit(T_PAREN) | type_bit(T_PATH) | type_bit(T_SET_PATH) |
                                   type_bit(T_LIT_PATH)) &
                                 (type_bit(T_MAX) - 1);
inline bool is_self_value(uint8_t t) { return t < 64 && (SELF_VALUES >> t & 1); }

inline bool is_op_word(const Value& v) { return v.type == T_WORD && is_op_word_symbol(word_symbol(v)); }
STEP_INLINE bool op_follows(const Cursor& c) { return is_op_word(*c.cell()); }

// The count and place of a step whose value answers as it stands.
inline void quiet_value_step(Cursor& c) {
    count_step();
    eval.eval_position = c;
    c.index++;
}

// The value of a common step, or null when the full step must run (also
// while tracing, so that the tracer sees every step).
inline const Value* quick_step(Cursor& c) {
    if (eval.trace_flag) return nullptr;
    const Value* cell = c.cell();
    const Value* v;
    if (is_self_value(cell->type)) {
        v = cell;
    } else if (cell->type == T_WORD && word_is_bound(*cell)) {
        v = bound_slot(*cell);
        if (!is_plain_word_value(v->type)) return nullptr;
    } else {
        return nullptr;
    }
    count_step();
    eval.eval_position = c;
    c.index++;
    return v;
}

// The operators after a value, once op_follows found the first. The common
// one, integers on both sides with a literal or a word's value on the right,
// is answered here with the same steps the full infix takes; so is a call by
// a word on the right (`i = select h key`), which the operator's call takes.
inline Value* infix_steps(Value* out, Cursor& c) {
    const Value* next = c.cell();
    if (eval.trace_flag || out->type != T_INTEGER || !word_is_bound(*next)) return eval_infix(out, c);
    const Value* op = bound_slot(*next);
    const Value* right = next + 1;
    if (right->type == T_WORD && word_is_bound(*right))
        right = bound_slot(*right);
    if (op->type != T_OP) return eval_infix(out, c);
    if (right->type != T_INTEGER) {
        if (!is_called_value(right->type) || next[1].type != T_WORD) return eval_infix(out, c);
        c.index++;
        out = call_op(*op, *out, c);
        c.clip();
        return op_follows(c) ? eval_infix(out, c) : out;
    }
    c.index++;
    count_step();
    if (!integer_op(static_cast<int>(action_number(*op)), as_integer(*out), as_integer(*right), *result_value)) {
        const Cursor position = eval.eval_position;
        eval.eval_position = c;
        c.index++;
        eval.functions_called++;
        const Value left = *out;
        const Value r = *right;
        out = apply_op(*op, left, r, position);  // raises the overflow
    } else {
        eval.eval_position = c;
        c.index++;
        eval.functions_called++;
        out = result_value;
    }
    return op_follows(c) ? eval_infix(out, c) : out;
}

// The integer of a literal, or of a bound word's value; else null.
inline const Value* integer_operand(const Value& v) {
    if (v.type == T_INTEGER) return &v;
    if (v.type != T_WORD || !word_is_bound(v)) return nullptr;
    const Value* slot = bound_slot(v);
    return slot->type == T_INTEGER ? slot : nullptr;
}

// `left op right` once the step of `left` (an integer answered as it stands)
// has been decided and the cursor is at the operator: when `right` is an
// integer too, both steps are taken here, with the counts, positions and
// result of the general ones (the countdown's checks run no script, so the
// operands read before them are still theirs). An operator after `right` is
// left to the caller when `chain` is set; otherwise it fails the test. False,
// with nothing done, when the general steps must answer (tracing, an
// overflow, any other operand).
STEP_INLINE bool integer_infix(const Value& left, Cursor& c, bool chain) {
    if (eval.trace_flag || left.type != T_INTEGER) return false;
    const Value* cell = c.cell();
    if (cell[0].type != T_WORD || !word_is_bound(cell[0]) || !is_op_word_symbol(word_symbol(cell[0]))) return false;
    const Value* op = bound_slot(cell[0]);
    const Value* right = op->type == T_OP ? integer_operand(cell[1]) : nullptr;
    if (!right || (!chain && cell[2].type == T_WORD && is_op_word_symbol(word_symbol(cell[2])))) return false;
    if (!integer_op(static_cast<int>(action_number(*op)), as_integer(left), as_integer(*right), *result_value))
        return false;
    count_step();
    eval.eval_position = c;
    eval.eval_position.index--;
    count_step();
    eval.eval_position.index += 2;
    eval.functions_called++;
    c.index += 2;
    return true;
}

// o/n: o/n op b with integers on both sides and no operator after, the cursor
// at the set-path: taken at once, or false with nothing done.
bool integer_path_update(const Value& path, Cursor& cursor);

// A set-word's step at the cursor as eval_next takes it, while nothing is tracing.
Value* set_word_next(Cursor& cursor);
// The end of such a step whose value's expression its caller took: `r`
// stored into `word`, the set-word at index `at` of the cursor's block,
// unless it is a break, return or throw on its way out.
Value* set_word_result(const Value& word, Value* r, const Cursor& cursor, uint32_t at);
// The same for a path or set-path.
Value* path_next(Cursor& cursor);

// An argument's expression that no quick step took: a set-word's step (a
// conditional's `here: find ...`) or a path's (`to integer! fields/5`)
// without a whole eval_next, or eval_next.
inline Value* expression_step(Cursor& c) {
    const uint8_t type = c.cell()->type;
    if (eval.trace_flag) return eval_next(c, false);
    if (type == T_SET_WORD) return set_word_next(c);
    if (type == T_PATH || type == T_SET_PATH) return path_next(c);
    return eval_next(c, false);
}

// One operand: a step without the infix test.
inline const Value* eval_operand(Cursor& c) {
    const Value* v = quick_step(c);
    return v ? v : eval_next(c, true);
}

// The value of a call of a function, native or action by the bound word at
// the cursor (`cell`, its value `v` found by the caller), its step taken as
// the evaluator would take it (but for the operators after it); null for any
// other value, or for a native's or action's call while tracing calls. Not
// while tracing steps.
const Value* call_argument_step(Cursor& c, const Value* cell, const Value* v);

// An argument's first step when it is a value that answers itself, a bound
// word's value, or a call by a bound word that CallAt takes (given the word's
// cell and its value, found once): its value, the step taken; null, with
// nothing taken, for any other. Not while tracing.
template <const Value* (*CallAt)(Cursor&, const Value*, const Value*)>
[[gnu::always_inline]] inline const Value* word_or_value_step(Cursor& c) {
    const Value* cell = c.cell();
    if (cell->type == T_WORD && word_is_bound(*cell)) {
        const Value* v = bound_slot(*cell);
        if (!is_plain_word_value(v->type)) return CallAt(c, cell, v);
        quiet_value_step(c);
        return v;
    }
    if (!is_self_value(cell->type)) return nullptr;
    quiet_value_step(c);
    return cell;
}

// One argument: a whole expression, its value in the result cell.
inline Value* eval_argument(Cursor& c) {
    if (eval.trace_flag) return eval_next(c, false);
    const Value* v = word_or_value_step<call_argument_step>(c);
    if (!v) return eval_next(c, false);
    *result_value = *v;
    return op_follows(c) ? infix_steps(result_value, c) : result_value;
}
