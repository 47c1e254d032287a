// A body of one integer update of an object's field or a block's value
// (o/n: o/n op b, b/k: b/k op n), run at once.
#pragma once
#include "runtime/series.h"

// The body's result when the update's site holds (see path.cpp), run exactly
// as its block run would be; null, with nothing done, when the block must run.
// `cell` is the body's first, a set-path.
Value* run_update_site(Series* block, uint32_t index, const Value* cell);

// A body that begins with anything but a set-path is no such update, known
// without a call.
inline Value* run_update_body(Series* block, uint32_t index) {
    if (index >= block->tail) return nullptr;
    const Value* cell = block_at(block, index);
    return cell->type == T_SET_PATH ? run_update_site(block, index, cell) : nullptr;
}

// The same for a block's update b/k: b/k op n.
Value* run_pick_update_site(Series* block, uint32_t index, const Value* cell);

// A conditional's chosen block that is one update of either kind, run at once
// (`either here: find h k [here/2: here/2 + 1] [...]`); null, with nothing
// done, for any other block or when the block must run.
inline Value* run_chosen_update(Series* block, uint32_t index) {
    if (index >= block->tail) return nullptr;
    const Value* cell = block_at(block, index);
    if (cell->type != T_SET_PATH) return nullptr;
    if (Value* r = run_pick_update_site(block, index, cell)) return r;
    return run_update_site(block, index, cell);
}
