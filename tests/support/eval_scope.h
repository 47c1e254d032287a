// Clears the evaluator state a test sets (position, function word) and puts it back after.
#pragma once
#include "runtime/eval.h"

struct EvalScope {
    EvalState saved = eval;
    EvalScope() {
        eval.eval_position = Cursor{nullptr, 0};
        set_none(eval.current_function_word);
    }
    ~EvalScope() { eval = saved; }
};
