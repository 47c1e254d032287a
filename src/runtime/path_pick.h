// The short cases of paths of two values, b/k picked from a block! or hash!
// above all, which the path's own step and a call's argument both take at once.
#pragma once
#include "runtime/series.h"

// The position of b/k in the block! or hash! of `head`, k positive; false
// for another value or a number past the tail (pick and poke answer those).
// An index past the tail puts every position past it too.
inline bool picked_position(const Value& head, int32_t k, uint32_t& position) {
    if (head.type != T_BLOCK && head.type != T_HASH) return false;
    const int64_t at = int64_t{index_of(head)} + k - 1;
    if (k <= 0 || at >= series_of(head)->tail) return false;
    position = static_cast<uint32_t>(at);
    return true;
}

// The two values of a path of exactly two from its index, or null.
inline const Value* two_value_path(const Value& path) {
    const Series* elements = series_of(path);
    const uint32_t start = index_of(path);
    return start < elements->tail && elements->tail - start == 2 ? block_at(elements, start) : nullptr;
}
