// hash!: a block with a hash index. Every action runs as on a block; around
// the ones that change cells the index is brought up to date: the old cells
// are taken out before they are overwritten or removed, the stored positions
// shift past an insertion or removal, and the new cells are entered.
#include <algorithm>
#include <vector>

#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/memory.h"
#include "runtime/series_edit.h"
#include "runtime/series_key.h"
#include "runtime/series_types.h"
#include "runtime/types/series_actions.h"

namespace {

enum EditArg { E_VALUE = 1, E_PART, E_RANGE, E_ONLY, E_DUP, E_COUNT };

uint32_t clipped_index(const Value& v) { return std::min(index_of(v), series_of(v)->tail); }

// A fresh index for a hash! result that a block action made (a copy, a
// conversion, a shuffle); other results pass.
[[gnu::noinline]] Value* indexed(Value* result) {
    if (result->type == T_HASH) make_hash_index(*result);
    return result;
}

// Runs the action; an error half way (out of memory too) leaves the index
// rebuilt from what the block holds.
template <class Action>
Value* guarded(const Value& hash, Action action) {
    try {
        return with_memory_errors(action);
    } catch (const ScriptError&) {
        hash_index_rebuild(hash, 0);
        throw;
    }
}

void settle(const Value& hash, bool stale) {
    if (stale) hash_index_rebuild(hash, 0);
}

// The position a pick or poke names, or -1 outside the block.
int64_t picked_position(const Value& hash, const Value& n) {
    const int64_t k = index_argument(n);
    if (k == 0) return -1;
    const int64_t i = clipped_index(hash);
    const int64_t p = k > 0 ? i + k - 1 : i + k;
    return p >= 0 && p < series_of(hash)->tail ? p : -1;
}

[[gnu::noinline]] Value* poke_cell(Value* args, Value* (*store)(Value*), int64_t position) {
    const Value hash = args[0];
    if (position < 0) return store(args);  // the store raises its own error
    Value* result = store(args);
    settle(hash, hash_index_update(hash, static_cast<uint32_t>(position)));
    return result;
}

// path: a number as pick and poke; another selector is looked up through the
// index from the value's position, and the value after it read or stored.
[[gnu::noinline]] Value* hash_path(Value* args) {
    const Value& selector = args[1];
    if (selector.type == T_INTEGER || selector.type == T_DECIMAL || selector.type == T_LOGIC) {
        if (args[2].type == T_UNSET) return series_pick(args);
        return poke_cell(args, series_poke, picked_position(args[0], selector));
    }
    const Value hash = args[0];
    const Series* s = series_of(hash);
    const uint32_t start = clipped_index(hash);
    const uint32_t found = hash_find_one(hash, start, selector);
    if (found + 1 >= s->tail) raise_error_arg(ERR_INVALID_PATH, selector);
    if (args[2].type == T_UNSET) return block_at(s, found + 1);
    put_cell(series_of(hash), found + 1, args[2]);
    settle(hash, hash_index_update(hash, found + 1));
    return &args[2];
}

[[gnu::noinline]] Value* hash_remove(Value* args) {
    const Value hash = args[0];
    Value from = hash;
    const uint32_t n = is_truthy(args[1]) ? part_length(from, args[2]) : 1;
    const uint32_t i = clipped_index(from);
    const uint32_t count = std::min(n, units_left(series_of(hash), i));
    const bool stale = hash_index_take_out(hash, i, count);
    Value* result = guarded(hash, [&] { return series_type_dispatch(args, A_REMOVE); });
    settle(hash, hash_index_shift(hash, i + count, -static_cast<int32_t>(count)) || stale);
    return result;
}

int64_t predicted_dup(const Value* args) {
    if (!is_truthy(args[E_DUP])) return 1;
    const Value& n = args[E_COUNT];
    if (n.type == T_INTEGER) return std::max(0, as_integer(n));
    if (n.type == T_DECIMAL) return as_decimal(n) >= 1.0 && as_decimal(n) < 2147483647.0 ? static_cast<int64_t>(as_decimal(n)) : 0;
    return 0;
}

// insert and change: the cells a change will overwrite are found as the edit
// finds them and taken out first; when the edit turns out to have replaced
// another number of cells the index is rebuilt instead.
[[gnu::noinline]] Value* hash_edit(Value* args, int action) {
    const Value hash = args[0];
    const uint32_t tail = series_of(hash)->tail;
    uint32_t replaced = 0;
    uint32_t i = clipped_index(hash);
    if (action == A_CHANGE) {
        const Value& value = args[E_VALUE];
        const bool on_value = is_truthy(args[E_PART]) && is_series_type(args[E_RANGE].type) &&
                              args[E_RANGE].type == value.type && series_id_of(args[E_RANGE]) == series_id_of(value);
        if (is_truthy(args[E_PART]) && !on_value) {
            Value from = hash;
            set_index(from, i);
            replaced = part_length(from, args[E_RANGE]);
            i = index_of(from);
        } else {
            Value limited_value = value;
            uint32_t limit = 0;
            if (on_value) limit = part_length(limited_value, args[E_RANGE]);
            SeriesKey key;
            make_key(key, T_HASH, series_id_of(hash), limited_value, is_truthy(args[E_ONLY]), on_value ? &limit : nullptr);
            replaced = static_cast<uint32_t>(std::min<int64_t>(predicted_dup(args) * key.length, tail - i));
        }
    }
    const bool stale = replaced && hash_index_take_out(hash, i, replaced);
    Value* result = guarded(hash, [&] { return series_type_dispatch(args, action); });
    const int64_t grown = int64_t{series_of(hash)->tail} - tail;
    const int64_t written = int64_t{index_of(*result)} - i;
    if (stale || written - grown != replaced) {
        hash_index_rebuild(hash, 0);
        return result;
    }
    // An append moves no position: entering the new cells covers them.
    const bool moves = i + replaced < tail || grown < 0;
    if (moves && hash_index_shift(hash, i + replaced, static_cast<int32_t>(grown))) {
        hash_index_rebuild(hash, 0);
        return result;
    }
    settle(hash, hash_index_enter(hash, i, static_cast<uint32_t>(written)));
    return result;
}

[[gnu::noinline]] Value* rebuilt_after(Value* args, int action) {
    const Value hash = args[0];
    Value* result = guarded(hash, [&] { return series_type_dispatch(args, action); });
    hash_index_rebuild(hash, 0);
    return result;
}

[[gnu::noinline]] Value* hash_select(Value* args) {
    // A record of more than one value comes back as a new series: a hash! here.
    const bool records = is_truthy(args[9]) && args[10].type == T_INTEGER && as_integer(args[10]) > 1;
    Value* result = series_find(args, A_SELECT);
    if (records && result->type == T_BLOCK) {
        result->type = T_HASH;
        make_hash_index(*result);
    }
    return result;
}

}  // namespace

// The work of each action lies out of line: the lookups that go straight
// on pay for no other action's registers.
Value* hash_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_MAKE:
    case A_TO:
    case A_COPY: return indexed(series_type_dispatch(args, action));
    case A_RANDOM:
        if (is_truthy(args[3])) return series_type_dispatch(args, action);  // one value, not a new hash!
        return indexed(series_type_dispatch(args, action));
    // Straight to the search, which the block dispatcher would reach only
    // after its own tests: a count or a table looks up a hash! at every turn.
    case A_FIND: return series_find(args, action);
    case A_SELECT: return hash_select(args);
    case A_POKE: return poke_cell(args, series_poke, picked_position(args[0], args[1]));
    case A_PATH: return hash_path(args);
    case A_REMOVE: return hash_remove(args);
    case A_INSERT:
    case A_CHANGE: return hash_edit(args, action);
    case A_CLEAR:
    case A_SORT: return rebuilt_after(args, action);
    default: return series_type_dispatch(args, action);
    }
}
