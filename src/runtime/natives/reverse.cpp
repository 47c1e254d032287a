// reverse: pairs and tuples by value; series in place from their index.
#include "runtime/natives/reverse.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/list_nodes.h"
#include "runtime/natives/part_range.h"
#include "runtime/types/pair_tuple.h"

namespace {

enum ReverseArg { REVERSE_VALUE, REVERSE_PART, REVERSE_RANGE };

// Units of any width: string and binary bytes, image pixels, block cells.
void reverse_units(Series* s, uint32_t index, uint32_t n) {
    const uint32_t width = s->width;
    uint8_t* low = unit_at(s, index);
    // n must be at least 1, as n - 1 would wrap for 0; native_reverse returns early for n below 2.
    uint8_t* high = unit_at(s, index + n - 1);
    uint8_t swap[sizeof(Value)];
    // The ends close in until they meet or cross: of 5 units, 0 and 4 swap, then 1 and 3, and the
    // middle one stays.
    for (; low < high; low += width, high -= width) {
        std::memcpy(swap, low, width);
        std::memcpy(low, high, width);
        std::memcpy(high, swap, width);
    }
    stamp_series(s);
}

uint32_t tuple_part_count(const Value& range) {
    if (range.type != T_INTEGER) raise_invalid_arg(range);
    if (as_integer(range) < 1) raise_error_arg(ERR_OUT_OF_RANGE, range);
    return static_cast<uint32_t>(as_integer(range));
}

// The values move between the nodes, so every list value keeps its node.
void reverse_list(const Value& list, const Value* range) {
    check_list_node(list);
    const std::vector<uint32_t> nodes = list_nodes_from(list, list_node(list));
    size_t n = nodes.size();
    if (range && range->type == T_INTEGER) {
        if (as_integer(*range) < 1) raise_error_arg(ERR_OUT_OF_RANGE, *range);
        n = std::min(n, static_cast<size_t>(as_integer(*range)));
    } else if (range) {
        if (range->type != T_LIST || list_links_id(*range) != list_links_id(list)) raise_invalid_arg(*range);
        const uint32_t end = list_node(*range);
        // The count is of the nodes before end, where node 0 stands for the tail: with nodes 4, 7,
        // 9 and end 9, n is 2.
        n = end == 0 ? nodes.size() : static_cast<size_t>(std::find(nodes.begin(), nodes.end(), end) - nodes.begin());
        // An n of 0 leaves nothing to reverse; a search that runs through to nodes.size() means
        // range does not stand at or after the list's position. Both raise.
        if (n == 0 || (end != 0 && n == nodes.size())) raise_error_arg(ERR_OUT_OF_RANGE, *range);
    }
    // Written as i + 1 < j, the test also holds off the swap for an n of 0, where j - 1 would
    // wrap.
    for (size_t i = 0, j = n; i + 1 < j; i++, j--) std::swap(*list_cell(list, nodes[i]), *list_cell(list, nodes[j - 1]));
}

}  // namespace

Value* native_reverse(Value* args, Cursor&) {
    Value& v = args[REVERSE_VALUE];
    const Value* range = is_truthy(args[REVERSE_PART]) ? &args[REVERSE_RANGE] : nullptr;
    if (v.type == T_PAIR) {
        reverse_pair(v);
    } else if (v.type == T_TUPLE) {
        reverse_tuple(v, range ? tuple_part_count(*range) : TUPLE_ROOM);
    } else if (v.type == T_LIST) {
        reverse_list(v, range);
    } else {
        const uint32_t n = range ? part_range_count(v, *range, 1) : units_left(series_of(v), index_of(v));
        if (n < 2) return &v;
        reverse_units(series_of(v), index_of(v), n);
        // The cells now stand at other positions, so the index of a hash! is rebuilt after the
        // swap, not before.
        if (v.type == T_HASH) hash_index_rebuild(v, 0);
    }
    return &v;
}
