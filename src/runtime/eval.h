// The evaluator: one step at a cursor, whole blocks, calls of every function kind.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

// Evaluator state read by errors (near, where) and by the tracer.
struct EvalState {
    Cursor eval_position;            // the value being evaluated (series null when none)
    Value current_function_word;     // the word that called the running function! (none outside)
    uint32_t trace_depth;
    bool trace_flag;
    bool function_trace;
    uint32_t stack_check_countdown;
    uint32_t countdown_start;  // what the countdown was last set to
    uint32_t poll_countdown;
    uint64_t values_evaluated, functions_called, blocks_run;  // values: counted at each stack check
};
extern EvalState eval;

constexpr uint32_t STACK_CHECK_EVERY = 10;  // values between stack checks
constexpr uint32_t POLL_EVERY = 100;        // stack checks between console polls

// The values evaluated so far, with those of the countdown under way.
inline uint64_t values_evaluated() {
    return eval.values_evaluated + (eval.countdown_start - eval.stack_check_countdown);
}
inline void clear_values_evaluated() {
    eval.values_evaluated = 0 - uint64_t{eval.countdown_start - eval.stack_check_countdown};
}
// The checks run at the next step: a collection asked for while the collector was held off waits for them.
inline void check_at_next_step() {
    eval.values_evaluated += eval.countdown_start - eval.stack_check_countdown;
    eval.countdown_start = eval.stack_check_countdown = 1;
}

// A copy of the global negate action, applied by a prefix minus (none until the type system sets it).
extern Value* negate_action;

// What the tracer is told about: a step, a function's result, an infix call, a call word.
enum TraceEvent : int { TRACE_STEP, TRACE_RESULT, TRACE_INFIX, TRACE_CALL };
// Installed by the trace output; called only while tracing is on.
extern void (*trace_hook)(TraceEvent event, const Value& value);
// Runs a routine! (the call marshaller installs it); null until then.
extern Value* (*routine_hook)(const Value& routine, Cursor& cursor);
// `do` of an event! (the graphical system's dispatch installs it); null until then.
extern Value* (*event_hook)(const Value& event);

void init_evaluator();  // makes the global context
// The Escape poll of the evaluator's countdown; the console fills the hook.
extern void (*console_poll_hook)();
void poll_console();
Value* eval_next(Cursor& cursor, bool no_infix = false);
Value* do_block(Series* block, uint32_t index = 0);
// do_block for a body run many times: a loop's, or the block a conditional
// chose (often a count, `if found [n: n + 1]`).
Value* do_loop_body(Series* block, uint32_t index);
// do_loop_body for a loop that has tried the body as one update itself.
Value* do_loop_steps(Series* block, uint32_t index);
// The rest of a block's run from the cursor, as do_block goes on: `r` (in
// the result cell) is the value of the expression under way, begun by a
// cell of type `start`, that an operator may still follow; null when the
// cursor is at an expression's start.
Value* resume_block(Cursor c, Value* r, uint8_t start);
Value* try_block(Series* block, uint32_t index, bool return_errors);
Value* reduce_block(Series* block, uint32_t index = 0);
Value* reduce_only(Series* block, uint32_t index, const Value* exclusion, const uint32_t* exclusion_symbols);
Value* do_global_block(Series* block, uint32_t index = 0);
// Paths: `path` is a path! or set-path! value; the cursor supplies a set-path's value.
Value* eval_path(const Value& path, Cursor& cursor);
// `refinements` walks the rest of a path naming refinements (null for none).
Value* call_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements);
Value* call_op(const Value& op, const Value& left, Cursor& cursor);
// The operation of an operator on its two operands, both evaluated.
Value* apply_op(const Value& op, const Value& left, const Value& right, const Cursor& position);
// A native's arguments stand on the argument stack just above the native
// value and its call word (none when it was not called by a word).
inline const Value& native_of_args(const Value* args) { return args[-2]; }
// Runs an action! (or op!) on argument values from native code, through its own frame.
Value* call_action(const Value& action, const Value* const* args, uint32_t count);
// Arguments fill the cells up to the first refinement; with `all_cells` the
// refinement cells too, in order (a scheme handler gets a command's frame).
Value* apply_function(const Value& function, const Value* const* args, uint32_t count, bool all_cells = false);
Value* function_exit(const Value& function, const Value& result, const Cursor* position);
Value* function_type_dispatch(Value* args, int action);
uint32_t find_word_in_block(const Value& word, const Value* values);

// An error! of code 0..2 (break, return/exit, throw) travels by return.
inline bool is_throw_value(const Value& v) { return v.type == T_ERROR && error_code(v) <= 2; }
inline bool is_raised_error(const Value& v) { return v.type == T_ERROR && error_code(v) > 2; }
// A block run's rule for an expression's result: a break, return or throw
// ends the run (true); a raised error is thrown unless the expression stored
// it (a set-word or set-path keeps what `try` returned).
inline bool ends_block_run(const Value& r, uint8_t start) {
    if (r.type != T_ERROR) return false;
    if (is_throw_value(r)) return true;
    if (start != T_SET_WORD && start != T_SET_PATH) throw ScriptError{r};
    return false;
}
