// A loop body that is one integer update and its end, `w: a op b`, decided
// once for a run of iterations and then taken without its block run: each
// iteration re-reads a and b from their cells and is counted and positioned
// as the block run would count and position it. Only the countdown's checks
// can run code between iterations (a collection, the console poll), so the
// cells are decided again after them; anything else the update does not
// answer goes to the general run, and the loop run then stops trying.
#pragma once
#include "runtime/eval_step.h"

struct UpdateBody {
    Series* block;
    uint32_t index;
    Value* target;       // w's cell
    const Value* left;   // a's cell: the literal itself or the word's value
    const Value* right;
    int action;
    bool ready;    // the cells above are those of the body as it stands
    bool refused;  // this loop run takes the general run
};

inline UpdateBody update_body(const Value& body) {
    return UpdateBody{series_of(body), index_of(body), nullptr, nullptr, nullptr, 0, false, false};
}

// Finds the cells, or refuses the body.
bool decide_update_body(UpdateBody& u);
// An iteration whose counts reach the end of the countdown: counted one by one.
void counted_update(UpdateBody& u, const Value& out);

// One iteration, its value in `out`; false, with nothing done, when the general run must take it.
inline bool take_update(UpdateBody& u, Value& out) {
    if (!u.ready && (u.refused || !decide_update_body(u))) return false;
    if (u.left->type != T_INTEGER || u.right->type != T_INTEGER) {
        u.refused = true;
        return false;
    }
    const int32_t a = as_integer(*u.left);
    const int32_t b = as_integer(*u.right);
    if (eval.stack_check_countdown <= 3) {
        if (!integer_op(u.action, a, b, out)) {
            u.refused = true;
            return false;
        }
        counted_update(u, out);
        return true;
    }
    // The result is made in w's cell itself (a new integer or logic has no
    // flag for the store to clear), so that the next iteration's read of it
    // waits for one store, not two.
    Value r;
    if (!integer_op(u.action, a, b, r)) {
        u.refused = true;
        return false;
    }
    store_cell_halves(*u.target, cell_low(r), cell_high(r));
    // The set-word, a and b: three values, the last of them at b.
    eval.stack_check_countdown -= 3;
    eval.blocks_run++;
    eval.functions_called++;
    eval.eval_position.series = u.block;
    eval.eval_position.index = u.index + 3;
    out = r;
    return true;
}
