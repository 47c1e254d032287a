// The interpreter state a catch frame saves and restores. Every catching scope
// (try, the top level, the collector's port closing ...) uses this one record,
// so nothing that must be put back can be forgotten by one of them.
#pragma once
#include <cstdint>

#include "runtime/eval.h"
#include "runtime/memory.h"

struct CatchState {
    uint32_t protect_tail;
    uint32_t arg_tail;
    uint32_t frame_stack_tail;
    uint32_t gc_hold;
    Value current_function_word;
    uint32_t trace_depth;
    Cursor eval_position;

    static CatchState save() {
        return CatchState{protect_stack->tail, arg_stack->tail, frame_stack->tail, mem.gc_hold,
                          eval.current_function_word, eval.trace_depth, eval.eval_position};
    }
    void restore() const {
        restore_protect_depth(protect_tail);
        restore_arg_depth(arg_tail);
        unwind_frame_stack(frame_stack_tail);
        mem.gc_hold = gc_hold;
        eval.current_function_word = current_function_word;
        eval.trace_depth = trace_depth;
        eval.eval_position = eval_position;
    }
};
