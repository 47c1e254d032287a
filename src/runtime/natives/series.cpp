#include "runtime/natives/series.h"

#include <algorithm>

#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Units order by byte value, letters folded to upper case unless is_case; cells by compare_values.
int compare_units(const Series* s, bool block, uint32_t a, uint32_t b, bool is_case) {
    if (block) return compare_values(*block_at(s, a), *block_at(s, b), is_case);
    uint8_t x = *bytes_at(s, a);
    uint8_t y = *bytes_at(s, b);
    if (!is_case) {
        x = upper_case_table[x];
        y = upper_case_table[y];
    }
    return x - y;
}

Value* min_max_native(Value* args, bool maximum) {
    const int32_t k = is_truthy(args[1]) ? as_integer(args[2]) : 1;
    return series_min_max(args[0], k, maximum, is_truthy(args[3]));
}

}  // namespace

Value* series_min_max(Value& v, int32_t k, bool maximum, bool is_case) {
    if (v.type == T_BITSET) raise_invalid_arg(v);
    const uint32_t step = k < 1 ? 1 : static_cast<uint32_t>(k);
    const Series* s = series_of(v);
    const uint32_t index = std::min(index_of(v), s->tail);
    if (index >= s->tail) return none_value;
    const bool block = is_block_type(v.type);
    uint32_t best = index;
    for (uint64_t i = uint64_t{index} + step; i < s->tail; i += step) {
        const int d = compare_units(s, block, static_cast<uint32_t>(i), best, is_case);
        if (maximum ? d > 0 : d < 0) best = static_cast<uint32_t>(i);
    }
    set_index(v, best);
    return &v;
}

Value* native_minimum_of(Value* args, Cursor&) { return min_max_native(args, false); }
Value* native_maximum_of(Value* args, Cursor&) { return min_max_native(args, true); }
