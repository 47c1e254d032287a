// The evaluator's step. A block runs by repeated steps until its end marker;
// a bound word is read by its index, and only a word that follows a complete
// expression is looked up in the symbol table (the infix test).
#include "runtime/eval.h"

#include <cstring>

#include "runtime/eval_step.h"

#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"
#include "runtime/update_body.h"

EvalState eval;
Value* negate_action;
void (*trace_hook)(TraceEvent event, const Value& value);
Value* (*routine_hook)(const Value& routine, Cursor& cursor);
Value* (*event_hook)(const Value& event);

// Out of line, so that the inline step stays small.
void step_checks() {
    eval.values_evaluated += eval.countdown_start;
    eval.countdown_start = eval.stack_check_countdown = STACK_CHECK_EVERY;
    if (mem.gc_pending) recycle_memory();
    check_stack();
    if (--eval.poll_countdown == 0) {
        eval.poll_countdown = POLL_EVERY;
        poll_console();
    }
}

namespace {

// A result that may be the only reference to a new series is kept on the
// protect stack while the tracer formats it.
void trace(TraceEvent event, const Value& v) {
    if (!trace_hook) return;
    const uint32_t depth = protect_depth();
    save_value(v);
    trace_hook(event, v);
    restore_protect_depth(depth);
}

Value call_routine(const Value& routine, Cursor& cursor) {
    if (routine.w3 == 0) raise_error_arg(ERR_NOT_OPEN_LIB, routine);
    if (!routine_hook) raise_error(ERR_FEATURE_NA);
    return *routine_hook(routine, cursor);
}

// A prefix minus negates the next value; any other operator in prefix
// position takes its two arguments like a function.
Value prefix_op(const Value& op, Cursor& cursor, const Value* call_word) {
    if (action_number(op) != A_SUBTRACT) return *call_function(op, cursor, call_word, nullptr);
    const Value operand = *eval_next(cursor, true);
    if (operand.type == T_END || operand.type == T_UNSET || operand.type == T_ERROR) raise_error(ERR_NO_OP_ARG);
    if (negate_action->type != T_ACTION) raise_error(ERR_NO_OP_ARG);
    const Value* args[] = {&operand};
    return *call_action(*negate_action, args, 1);
}

// A store into a bound word's cell, refused for a protected word; a global
// word's cell and word list are reached without the frame's tables.
inline void store_word(const Value& word, const Value& v) {
    const uint32_t i = word_index(word);
    Value* slot;
    if (word_frame(word) == global_context) {
        if (entry_protected(global_words, i)) raise_error_arg(ERR_LOCKED_WORD, word);
        slot = global_values + i;
    } else {
        const Frame* f = frame_at(word_frame(word));
        if (entry_protected(series_at(f->words), i)) raise_error_arg(ERR_LOCKED_WORD, word);
        slot = block_at(series_at(f->values), i);
    }
    store_changed(*slot, v);
}

inline bool word_protected(const Value& word) {
    if (word_frame(word) == global_context) return entry_protected(global_words, word_index(word));
    return entry_protected(series_at(frame_at(word_frame(word))->words), word_index(word));
}

// An integer operand's cell: the literal itself, or a bound word's value
// (whose type each use tests); null for anything else.
inline const Value* operand_cell(const Value& v) {
    if (v.type == T_INTEGER) return &v;
    return v.type == T_WORD && word_is_bound(v) ? bound_slot(v) : nullptr;
}

// The error is the set-word's, whatever the value's code left as the
// position: its near starts at the set-word.
[[gnu::cold, gnu::noinline]] void raise_need_value(const Value& word, const Cursor& cursor, uint32_t at) {
    const Cursor here(cursor.series, at);  // the code may have cut the block
    throw_error(*build_error(ERR_NEED_VALUE, &word, nullptr, here.cell()));
}

// The end of a set-word's step (the set-word at index `at` of the cursor's
// block): its value stored, unless it is a break, return or throw on its way out.
inline Value* set_word_to(const Value& word, Value* r, const Cursor& cursor, uint32_t at) {
    if (r->type <= T_ERROR) {
        if (r->type != T_ERROR) raise_need_value(word, cursor, at);
        if (is_throw_value(*r)) return r;
    }
    store_word(word, *r);
    return r;
}

// The operators after the first of an integer update, taken as the general
// step takes them; they may run code that moves the block.
[[gnu::noinline]] Value* set_word_after_infix(const Value* cell, Cursor& cursor, uint32_t at) {
    const Value word = *cell;
    return set_word_to(word, eval_infix(result_value, cursor), cursor, at);
}

// `word: a op b ...` with integers as a and b, the cursor at the bound
// set-word: the first operator taken at once. Null, with nothing done, when
// the general step must answer.
STEP_INLINE Value* integer_set_step(const Value* cell, Cursor& cursor) {
    const Value* left = integer_operand(cell[1]);
    if (!left) return nullptr;
    Cursor c = cursor;
    c.index += 2;
    if (!integer_infix(*left, c, true)) return nullptr;
    const uint32_t at = cursor.index;
    cursor.index = c.index;
    if (op_follows(cursor)) return set_word_after_infix(cell, cursor, at);
    store_word(*cell, *result_value);
    return result_value;
}

// `word: f ...` with f a bound word whose value is a function, native or
// action: the call's step taken here as eval_step takes it, not as a whole
// step of its own. The set-word is bound and nothing is tracing.
[[gnu::noinline]] Value* set_word_call(const Value* cell, Cursor& cursor, const Value* called) {
    const Value word = *cell;
    const uint32_t at = cursor.index;
    count_step();
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = at + 1;
    const Value* call_word = cell + 1;
    cursor.index = at + 2;
    // Both copy the word before anything runs.
    Value* out = called->type == T_FUNCTION ? run_function(*called, cursor, call_word, nullptr)
                                            : call_native_word(*called, cursor, call_word);
    cursor.clip();
    if (op_follows(cursor)) out = eval_infix(out, cursor);
    return set_word_to(word, out, cursor, at);
}

// Any other set-word: its value's expression as an argument's.
[[gnu::noinline]] Value* set_word_general(const Value* cell, Cursor& cursor) {
    const Value word = *cell;
    const uint32_t at = cursor.index;
    cursor.index++;
    if (!word_is_bound(word)) raise_error_arg(ERR_NOT_DEFINED, word);
    return set_word_to(word, eval_argument(cursor), cursor, at);
}

// `left op right` with the operator word at `op_cell` bound to an op and an
// integer operand after it, answered in the result cell; false, with no
// answer, for any other (or where the dispatcher must answer).
inline bool integer_infix_at(const Value* op_cell, int32_t left) {
    if (!word_is_bound(*op_cell)) return false;
    const Value* op = bound_slot(*op_cell);
    const Value* right = integer_operand(op_cell[1]);
    return op->type == T_OP && right &&
           integer_op(static_cast<int>(action_number(*op)), left, as_integer(*right), *result_value);
}

// `word: a op b ...` with `left` a's integer, the set-word bound, an
// operator word after a and nothing tracing: integer_set_step without the
// tests already made.
[[gnu::noinline]] Value* set_word_update(const Value* cell, Cursor& cursor, const Value* left) {
    if (!integer_infix_at(cell + 2, as_integer(*left))) return set_word_general(cell, cursor);
    const uint32_t at = cursor.index;
    count_step();
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = at + 1;
    count_step();
    eval.eval_position.index = at + 3;
    eval.functions_called++;
    cursor.index = at + 4;
    if (op_follows(cursor)) return set_word_after_infix(cell, cursor, at);
    store_word(*cell, *result_value);
    return result_value;
}

// `word: value` with a value that answers itself or a word's value and no
// operator after it: stored with the value's step as quick_step takes it.
[[gnu::noinline]] Value* set_word_plain(const Value* cell, Cursor& cursor, const Value* v) {
    const uint32_t at = cursor.index;
    count_step();
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = at + 1;
    cursor.index = at + 2;
    *result_value = *v;
    return set_word_to(*cell, result_value, cursor, at);
}

// The value's expression takes any operators that follow it, so no infix
// test follows a set-word. A value begun by a word is told by the word's
// value: a call or an integer update has its own step; the others take the
// general one. Each way is out of line, so that this step saves no registers.
Value* set_word_step(const Value* cell, Cursor& cursor) {
    if (eval.trace_flag || !word_is_bound(*cell)) return set_word_general(cell, cursor);
    const Value* v = cell + 1;  // the end marker at the latest
    if (v->type == T_WORD) {
        if (!word_is_bound(*v)) return set_word_general(cell, cursor);
        v = bound_slot(*v);
        if (is_called_value(v->type)) return set_word_call(cell, cursor, v);
        if (!is_plain_word_value(v->type)) return set_word_general(cell, cursor);
    } else if (!is_self_value(v->type)) {
        return set_word_general(cell, cursor);
    }
    if (is_op_word(cell[2]))
        return v->type == T_INTEGER ? set_word_update(cell, cursor, v) : set_word_general(cell, cursor);
    return set_word_plain(cell, cursor, v);
}

// A word whose value is not answered as it stands: a call, unset, a lit form.
[[gnu::noinline]] void word_step(const Value& word, const Value* v, Cursor& cursor, Value* out) {
    switch (v->type) {
    case T_UNSET:
        raise_error_arg(ERR_NO_VALUE, word);
    case T_NATIVE:
    case T_ACTION:
    case T_FUNCTION:
        *out = *call_function(*v, cursor, &word, nullptr);
        break;
    case T_OP:
        *out = prefix_op(*v, cursor, &word);
        break;
    case T_ROUTINE:
        *out = call_routine(*v, cursor);
        break;
    case T_LIT_WORD:
        set_retyped(*out, *v, T_WORD);
        return;
    case T_LIT_PATH:
        set_retyped(*out, *v, T_PATH);
        return;
    default:
        *out = *v;
        return;
    }
    if (eval.trace_flag) {
        const Value r = *out;  // the tracer's own evaluation may reuse the result cell
        trace(TRACE_RESULT, r);
        *out = r;
    }
}

// Everything but words, set-words, paths, parens and values that answer themselves.
[[gnu::noinline]] void other_step(const Value* cell, Cursor& cursor, Value* out) {
    const Value value = *cell;
    if (value.type != T_END) cursor.index++;
    Value result;
    bool called = false;
    switch (value.type) {
    case T_END:
        set_unset(result);
        break;
    case T_GET_WORD:
        result = *word_cell(value);
        if (result.type == T_UNSET) raise_error_arg(ERR_NO_VALUE, value);
        break;
    case T_LIT_WORD:
        set_retyped(result, value, T_WORD);
        break;
    case T_LIT_PATH:
        set_retyped(result, value, T_PATH);
        break;
    case T_NATIVE:
    case T_ACTION:
    case T_FUNCTION:
        called = true;
        result = *call_function(value, cursor, nullptr, nullptr);
        break;
    case T_OP:
        called = true;
        result = prefix_op(value, cursor, nullptr);
        break;
    case T_ROUTINE:
        called = true;
        result = call_routine(value, cursor);
        break;
    default:
        fatal_error(FATAL_CORRUPT_DATATYPE, value.type, 0);
    }
    if (called && eval.trace_flag) trace(TRACE_RESULT, result);
    *out = result;
}


// One step, inline in the block loop so that the common step makes no call of
// its own. `inline_update` takes an integer update of a path inline too (in
// a loop's body; elsewhere the larger loop would cost other steps more). A
// set-word's value is more often a call than an integer update: its step is
// out of line everywhere.
[[gnu::always_inline]] inline Value* eval_step(Cursor& cursor, bool no_infix, bool inline_update) {
    count_step();
    const Value* cell = cursor.cell();
    eval.eval_position = cursor;
    if (eval.trace_flag) trace(TRACE_STEP, *cell);
    Value* out = result_value;
    const uint8_t type = cell->type;
    // A value as it stands ran no code: its block still reaches the next cell.
    if (type == T_WORD) {
        const Value* v = word_cell(*cell);
        cursor.index++;
        if (is_plain_word_value(v->type)) {
            *out = *v;
            return no_infix || !is_op_word(cell[1]) ? out : eval_infix(out, cursor);
        } else if (is_called_value(v->type) && !eval.trace_flag) {
            // Both copy the word before anything runs.
            out = v->type == T_FUNCTION ? run_function(*v, cursor, cell, nullptr) : call_native_word(*v, cursor, cell);
        } else {
            const Value word = *cell;
            word_step(word, v, cursor, out);
        }
    } else if (is_self_value(type)) {
        *out = *cell;
        cursor.index++;
        return no_infix || !is_op_word(cell[1]) ? out : eval_infix(out, cursor);
    } else if (type == T_SET_WORD) {
        return set_word_step(cell, cursor);
    } else if (inline_update && type == T_SET_PATH && integer_path_update(*cell, cursor)) {
        return result_value;
    } else if (type == T_PATH || type == T_SET_PATH) {
        cursor.index++;
        out = eval_path(*cell, cursor);
    } else if (type == T_PAREN) {
        Series* block = series_of(*cell);
        const uint32_t index = index_of(*cell);
        cursor.index++;
        out = do_block(block, index);
    } else {
        other_step(cell, cursor, out);
    }
    cursor.clip();
    return no_infix || !op_follows(cursor) ? out : eval_infix(out, cursor);
}

// Runs a block to its end marker. An error! result of code 0..2 ends it; one
// of code 3 or more is thrown unless the expression stored it (a set-word or
// set-path keeps what `try` returned).
[[gnu::always_inline]] inline Value* run_steps(Series* block, uint32_t index, bool throw_errors, bool loop_body) {
    eval.blocks_run++;
    Cursor c{block, index < block->tail ? index : block->tail};
    set_unset(*result_value);
    while (!is_end(*c.cell())) {
        const uint8_t start = c.cell()->type;
        Value* r = eval_step(c, false, loop_body);
        if (r->type != T_ERROR) continue;
        if (is_throw_value(*r)) return r;
        if (throw_errors && start != T_SET_WORD && start != T_SET_PATH) throw ScriptError{*r};
    }
    return result_value;
}

Value* run_block(Series* block, uint32_t index, bool throw_errors) {
    return run_steps(block, index, throw_errors, false);
}

}  // namespace

void init_evaluator() {
    static bool done = false;
    if (done) return;
    done = true;
    init_symbol_table();
    eval = EvalState{};
    set_none(eval.current_function_word);
    eval.countdown_start = eval.stack_check_countdown = STACK_CHECK_EVERY;
    eval.poll_countdown = POLL_EVERY;
    make_global_context();
    negate_action = alloc_root_value();
    set_none(*negate_action);
}

void (*console_poll_hook)();

void poll_console() {
    if (console_poll_hook) console_poll_hook();
}

Value* eval_next(Cursor& cursor, bool no_infix) { return eval_step(cursor, no_infix, false); }

Value* set_word_result(const Value& word, Value* r, const Cursor& cursor, uint32_t at) {
    return set_word_to(word, r, cursor, at);
}

// eval_step's own set-word step, without its tests of the other types. The
// commonest in an argument, `here: find ...`, goes to its call's step at once.
Value* set_word_next(Cursor& cursor) {
    count_step();
    const Value* cell = cursor.cell();
    eval.eval_position = cursor;
    if (!eval.trace_flag && word_is_bound(*cell) && cell[1].type == T_WORD && word_is_bound(cell[1])) {
        const Value* v = bound_slot(cell[1]);
        if (is_called_value(v->type)) return set_word_call(cell, cursor, v);
    }
    return set_word_step(cell, cursor);
}

Value* path_next(Cursor& cursor) {
    count_step();
    const Value* cell = cursor.cell();
    eval.eval_position = cursor;
    cursor.index++;
    Value* out = eval_path(*cell, cursor);
    cursor.clip();
    return op_follows(cursor) ? eval_infix(out, cursor) : out;
}

namespace {

[[gnu::noinline]] Value* infix_loop(Value* out, Cursor& cursor) {
    do {
        const Value* next = cursor.cell();
        const Value* op = word_cell(*next);
        if (op->type != T_OP) raise_error_arg(ERR_INVALID_OP, *next);
        cursor.index++;
        if (cursor.cell()->type == T_PAREN && !eval.trace_flag) {
            out = call_op_paren(*op, *out, cursor);
            cursor.clip();
            continue;  // to the test of the next operator
        }
        // An operand of one step needs no protection of the left one: nothing runs meanwhile.
        const Cursor position = eval.eval_position;
        const Value* right = quick_step(cursor);
        if (!right) {
            out = call_op(*op, *out, cursor);
            cursor.clip();
            continue;
        }
        eval.functions_called++;
        if (right->type == T_INTEGER && out->type == T_INTEGER &&
            integer_op(static_cast<int>(action_number(*op)), as_integer(*out), as_integer(*right), *result_value)) {
            out = result_value;
            continue;
        }
        out = apply_op(*op, *out, *right, position);
        cursor.clip();  // an action on a port may run a handler
    } while (op_follows(cursor));
    return out;
}

}  // namespace

// The commonest operator, integers on both sides with a literal or a word's
// value on the right, is taken here as the loop takes it, with no registers
// saved. The result is made before the right operand's count, whose checks
// run no script.
Value* eval_infix(Value* out, Cursor& cursor) {
    const Value* next = cursor.cell();
    if (out->type != T_INTEGER || eval.trace_flag || !integer_infix_at(next, as_integer(*out)))
        return infix_loop(out, cursor);
    const uint32_t at = cursor.index;
    count_step();
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = at + 1;
    cursor.index = at + 2;
    eval.functions_called++;
    return op_follows(cursor) ? infix_loop(result_value, cursor) : result_value;
}

// Its own copy of the block loop: the commonest run, entered from every file without a hop.
Value* do_block(Series* block, uint32_t index) { return run_steps(block, index, true, false); }

// A loop body of one integer update and its end, `w: a op b`, is taken
// without the block loop: the run's and the step's set-up as run_steps and
// eval_step make them, then the update. When the update must take the
// general step, what was done is undone (no code ran: the countdown had
// room) and the block runs as usual.
[[gnu::always_inline]] inline Value* one_update_body(Series* block, uint32_t index) {
    // Most bodies fail the first two tests.
    if (index + 4 > block->tail) return nullptr;
    const Value* cell = block_at(block, index);
    if (cell->type != T_SET_WORD || !is_end(cell[4]) || !word_is_bound(*cell)) return nullptr;
    if (eval.trace_flag || eval.stack_check_countdown <= 1) return nullptr;
    const Cursor position = eval.eval_position;
    eval.blocks_run++;
    count_step();
    Cursor c{block, index};
    eval.eval_position = c;
    if (Value* r = integer_set_step(cell, c)) return r;
    eval.blocks_run--;
    eval.stack_check_countdown++;
    eval.eval_position = position;
    return nullptr;
}

bool decide_update_body(UpdateBody& u) {
    u.ready = false;
    u.refused = true;
    if (eval.trace_flag || u.index + 4 > u.block->tail) return false;
    const Value* cell = block_at(u.block, u.index);
    if (cell->type != T_SET_WORD || !is_end(cell[4]) || !word_is_bound(*cell) || word_protected(*cell)) return false;
    const Value& op_word = cell[2];
    if (op_word.type != T_WORD || !word_is_bound(op_word) || !is_op_word_symbol(word_symbol(op_word))) return false;
    const Value* op = bound_slot(op_word);
    u.left = operand_cell(cell[1]);
    u.right = operand_cell(cell[3]);
    if (op->type != T_OP || !u.left || !u.right) return false;
    u.target = bound_slot(*cell);
    u.action = static_cast<int>(action_number(*op));
    u.ready = true;
    u.refused = false;
    return true;
}

// The counts, positions and store as the block run takes them. A countdown's
// checks that run neither the collector nor the console poll change no cell;
// after any others the cells are decided again and the store is the general one.
void counted_update(UpdateBody& u, const Value& out) {
    const bool quiet = !mem.gc_pending && eval.poll_countdown > 1;
    const Value* cell = block_at(u.block, u.index);
    eval.blocks_run++;
    count_step();
    eval.eval_position = Cursor{u.block, u.index};
    count_step();
    eval.eval_position.index = u.index + 1;
    count_step();
    eval.eval_position.index = u.index + 3;
    eval.functions_called++;
    if (quiet) {
        store_changed(*u.target, out);
        return;
    }
    u.ready = false;
    store_word(*cell, out);
}

Value* resume_block(Cursor c, Value* r, uint8_t start) {
    if (r) {
        c.clip();
        if (op_follows(c)) r = eval_infix(r, c);
    }
    for (;;) {
        if (r && ends_block_run(*r, start)) return r;
        if (is_end(*c.cell())) return result_value;
        start = c.cell()->type;
        r = eval_step(c, false, false);
    }
}

Value* do_loop_body(Series* block, uint32_t index) {
    if (Value* r = one_update_body(block, index)) return r;
    return run_steps(block, index, true, true);
}

Value* do_loop_steps(Series* block, uint32_t index) { return run_steps(block, index, true, true); }

Value* try_block(Series* block, uint32_t index, bool return_errors) {
    const CatchState saved = CatchState::save();
    try {
        return with_memory_errors([&] { return run_block(block, index, !return_errors); });
    } catch (const ScriptError& e) {
        saved.restore();
        *result_value = e.error;
        return result_value;
    }
}

namespace {

// The next value of a block being reduced. An error is raised unless a
// set-word or set-path gave it as its value; a throw comes back, to end the
// reduction.
inline Value* reduced_value(Cursor& c) {
    const uint8_t start = c.cell()->type;
    Value* r = eval_argument(c);
    if (r->type == T_ERROR && !is_throw_value(*r) && start != T_SET_WORD && start != T_SET_PATH)
        throw ScriptError{*r};
    return r;
}

inline bool is_throw_result(const Value* r) { return r->type == T_ERROR && is_throw_value(*r); }

}  // namespace

Value* reduce_block(Series* block, uint32_t index) {
    Cursor c{block, index};
    // A short block (a record being built) gathers its values on the
    // argument stack, where the collector marks them, and becomes a block of
    // their number once: no protected block grown a cell at a time. A long
    // one takes no room on the stack.
    constexpr uint32_t SHORT_BLOCK = 64;
    if (units_left(block, c.index) <= SHORT_BLOCK) {
        const uint32_t depth = arg_depth();
        while (!is_end(*c.cell())) {
            Value* r = reduced_value(c);
            if (is_throw_result(r)) {
                restore_arg_depth(depth);
                return r;
            }
            *reserve_arg_cells(1) = *r;
        }
        const uint32_t n = arg_depth() - depth;
        Series* out = make_series(n + 1, sizeof(Value));
        const Value* values = block_at(arg_stack, depth);
        Value* cells = block_data(out);
        for (uint32_t i = 0; i < n; i++) std::memcpy(&cells[i], &values[i], sizeof(Value));
        set_end(cells[n]);
        out->tail = n;
        restore_arg_depth(depth);
        set_series(*block_result, T_BLOCK, series_id(out));
        return block_result;
    }
    const uint32_t depth = protect_depth();
    // A cell past the end marker: append_value then never expands it.
    Series* out = make_series(units_left(block, c.index) + 2, sizeof(Value));
    set_end(*block_at(out, 0));
    save_series(out);
    while (!is_end(*c.cell())) {
        Value* r = reduced_value(c);
        if (is_throw_result(r)) {
            restore_protect_depth(depth);
            return r;
        }
        append_value(out, *r);
    }
    restore_protect_depth(depth);
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}

Value* reduce_only(Series* block, uint32_t index, const Value* exclusion, const uint32_t* exclusion_symbols) {
    const uint32_t depth = protect_depth();
    Series* out = make_series(units_left(block, index) + 2, sizeof(Value));
    set_end(*block_at(out, 0));
    save_series(out);
    for (uint32_t i = index; i < block->tail; i++) {
        const Value v = *block_at(block, i);
        Value replaced = v;
        if (v.type == T_WORD) {
            bool listed;
            if (exclusion)
                listed = exclusion->type == T_BLOCK && find_word_in_block(v, value_at(*exclusion)) != 0;
            else
                listed = exclusion_symbols && find_u32(exclusion_symbols, canonical_symbol(word_symbol(v))) != 0;
            if (!listed) replaced = *get_word_value(v);
        } else if (v.type == T_PATH) {
            replaced = *get_path_value(v);
        }
        if (is_function_type(replaced.type) && !same_cell(replaced, v)) raise_error_arg(ERR_INVALID_ARG, v);
        append_value(out, replaced);
    }
    restore_protect_depth(depth);
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}

Value* do_global_block(Series* block, uint32_t index) {
    bind_global(block_at(block, index < block->tail ? index : block->tail));
    stamp_series(block);
    *last_result = *do_block(block, index);
    return last_result;
}

uint32_t find_word_in_block(const Value& word, const Value* values) {
    const uint32_t c = canonical_symbol(word_symbol(word));
    for (uint32_t i = 0; !is_end(values[i]); i++)
        if (is_word_type(values[i].type) && canonical_symbol(word_symbol(values[i])) == c) return i + 1;
    return 0;
}
