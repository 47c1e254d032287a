/*
 * Reports memory and evaluation counters as blocks of integers, and controls the garbage
 * collector. The stats native answers the first report whose refinement is set, and a single
 * integer of memory in use when none is. The recycle native changes the shared collector settings
 * first and then collects, unless it was asked to switch collection off.
 */
#include "runtime/natives/memory.h"

#include <climits>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stats.h"

namespace {

enum StatsArg { S_POOLS, S_TYPES, S_SERIES, S_FRAMES, S_RECYCLE, S_EVALS, S_CLEAR };
enum RecycleArg { R_OFF, R_ON, R_TORTURE };

Series* integer_block(const int32_t* numbers, int n) {
    Series* b = make_block(nullptr, static_cast<uint32_t>(n));
    for (int i = 0; i < n; i++) {
        Value v;
        set_integer(v, numbers[i]);
        append_value(b, v);
    }
    return b;
}

// Answers through the shared block_result cell, so the caller needs no storage of its own.
Value* answer_block(Series* b) {
    set_series(*block_result, T_BLOCK, series_id(b));
    return block_result;
}

// Counters are 64 bits wide but an integer! holds 32, so 3000000000 is reported as 2147483647 and
// does not turn negative.
int32_t saturate(uint64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

}  // namespace

Value* native_stats(Value* args, Cursor&) {
    // The blocks built below are reachable only from locals until they are answered, so collection
    // is held off for the whole call.
    GcHold hold;
    if (is_truthy(args[S_POOLS])) {
        Series* all = make_block(nullptr, POOL_COUNT);
        for (int p = 0; p < POOL_COUNT; p++) {
            int32_t row[6];
            stats_pool(p, row);
            Value v;
            set_series(v, T_BLOCK, series_id(integer_block(row, 6)));
            append_value(all, v);
        }
        return answer_block(all);
    }
    if (is_truthy(args[S_TYPES])) {
        int32_t counts[T_MAX];
        stats_types(counts);
        // Each datatype takes two cells, its word and then its count, hence twice T_MAX.
        Series* b = make_block(nullptr, 2 * T_MAX);
        for (int t = 0; t < T_MAX; t++) {
            // The datatype words are the first global words, in datatype order.
            Value word;
            set_cell(word, T_WORD, datatype_symbols[t], static_cast<uint32_t>(t), global_context);
            append_value(b, word);
            Value n;
            set_integer(n, counts[t]);
            append_value(b, n);
        }
        return answer_block(b);
    }
    if (is_truthy(args[S_SERIES])) {
        int32_t n[7];
        stats_series(n);
        return answer_block(integer_block(n, 7));
    }
    if (is_truthy(args[S_FRAMES])) {
        int32_t n[5];
        stats_frames(n);
        return answer_block(integer_block(n, 5));
    }
    if (is_truthy(args[S_RECYCLE])) {
        int32_t n[6];
        stats_recycle(n);
        return answer_block(integer_block(n, 6));
    }
    if (is_truthy(args[S_EVALS])) {
        // The counts are copied before the clear below, so a clearing call still reports the
        // values up to now. The clear refinement has an effect only together with evals.
        const int32_t n[3] = {saturate(values_evaluated()), saturate(eval.functions_called),
                              saturate(eval.blocks_run)};
        Series* b = integer_block(n, 3);
        if (is_truthy(args[S_CLEAR])) {
            clear_values_evaluated();
            eval.functions_called = eval.blocks_run = 0;
        }
        return answer_block(b);
    }
    set_integer(*integer_result, stats_memory_in_use());
    return integer_result;
}

Value* native_recycle(Value* args, Cursor&) {
    // Each call puts the default ballast back, so an earlier torture setting ends with the next
    // recycle of any kind.
    mem.ballast_limit = BALLAST_LIMIT;
    mem.ballast = BALLAST_LIMIT;
    // Off is tested first and returns without collecting, so it wins over the other refinements.
    if (is_truthy(args[R_OFF])) {
        mem.gc_enabled = false;
        return unset_value;
    }
    if (is_truthy(args[R_ON])) mem.gc_enabled = true;
    if (is_truthy(args[R_TORTURE])) {
        mem.gc_enabled = true;
        // The zero limit must be set after the default above, which would overwrite it, and before
        // the collection below.
        mem.ballast_limit = 0;
    }
    recycle_all_memory();
    return unset_value;
}
