// Plans: function bodies that run often, checked once per run and then
// taken as flat shapes, with the counts, positions and calls of the
// general steps.
#pragma once
#include "runtime/eval.h"

struct Plan;

// The table of plans, by body series id: an entry holds while the series
// is the one it was made for (the mark on the series goes with its header
// when the series is freed) at the same stamp.
struct PlanEntry {
    SeriesId id;
    uint32_t stamp;
    Plan* plan;
    bool made;  // the plan was tried at this stamp (null when none could be made)
};
constexpr uint32_t PLAN_TABLE_SIZE = 1024;
extern PlanEntry plan_table[PLAN_TABLE_SIZE];

Value* run_plan(Plan* plan);
// A body whose entry does not hold: noted, and its plan made at its second run.
Value* run_noted_body(Series* body);

// A function body's run: by its plan while the plan holds, else as do_block
// runs it.
inline Value* run_body_block(SeriesId id) {
    Series* s = series_at(id);
    if (s->flags & SERIES_UNPLANNED) return do_block(s, 0);
    const PlanEntry& e = plan_table[id & (PLAN_TABLE_SIZE - 1)];
    if (!e.made || e.id != id || e.stamp != s->stamp || !(s->flags & SERIES_PLANNED)) return run_noted_body(s);
    return e.plan ? run_plan(e.plan) : do_block(s, 0);
}
