// The expressions of a block as all and any run them, inline both for the
// natives and for the call that runs a block written as it stands.
#pragma once
#include "runtime/eval_step.h"

// One expression, with the block runner's rule for raised errors: thrown,
// unless a set-word or set-path stored what `try` gave. A value, a word's
// value or a call by a word (any's and all's commonest) takes its step
// without a whole eval_next.
inline Value* block_step(Cursor& c) {
    const uint8_t start = c.cell()->type;
    Value* r = eval_argument(c);
    if (is_raised_error(*r) && start != T_SET_WORD && start != T_SET_PATH) throw ScriptError{*r};
    return r;
}

// all's last value or none at the first false one; any's first true value or
// none; a break, return or throw that arrives ends either.
template <bool All>
inline Value* test_steps(Series* block, uint32_t index) {
    Cursor c{block, index};
    if constexpr (All) {
        Value last;
        set_logic(last, true);
        while (!is_end(*c.cell())) {
            Value* r = block_step(c);
            if (is_throw_value(*r)) return r;
            if (!is_truthy(*r)) return none_value;
            last = *r;
        }
        return answer_value(last);
    } else {
        while (!is_end(*c.cell())) {
            Value* r = block_step(c);
            if (is_throw_value(*r) || is_truthy(*r)) return r;
        }
        return none_value;
    }
}
