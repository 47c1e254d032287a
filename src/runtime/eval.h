// The evaluator: one step at a cursor, whole blocks, calls of every function kind.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/memory.h"

// Evaluator state read by errors (near, where) and by the tracer.
struct EvalState {
    const Value* eval_position;      // the value being evaluated
    Value current_function_word;     // the word that called the running function! (none outside)
    uint32_t trace_depth;
    bool trace_flag;
    bool function_trace;
    uint32_t stack_check_countdown;
    uint32_t poll_countdown;
    uint64_t values_evaluated, functions_called, blocks_run;
};
extern EvalState eval;

void init_evaluator();  // makes the global context
Value* eval_next(Cursor& cursor, bool no_infix = false);
Value* do_block(Series* block, uint32_t index = 0);
Value* try_block(Series* block, uint32_t index, bool return_errors);
Value* reduce_block(Series* block, uint32_t index = 0);
Value* reduce_only(Series* block, uint32_t index, const Value* exclusion, const uint32_t* exclusion_symbols);
Value* do_global_block(Series* block);
Value* do_string(const char* text);
Value* call_function(const Value& function, Cursor& cursor, const Value* call_word, const Value* refinements);
Value* call_op(const Value& op, const Value& left, Cursor& cursor);
Value* apply_function(const Value& function, const Value* const* args, uint32_t count);
Value* function_exit(const Value& function, const Value& result, const Value* position);
Value* function_type_dispatch(Value* args, int action);
uint32_t find_word_in_block(const Value& word, const Value* values);
