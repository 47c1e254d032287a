// reverse: pairs and tuples by value; series in place from their index.
#include "runtime/natives/reverse.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/natives/part_range.h"

namespace {

enum ReverseArg { REVERSE_VALUE, REVERSE_PART, REVERSE_RANGE };

constexpr uint32_t REMOVED_NODE = 0xFFFFFFFF;

struct ListLink {
    uint32_t next, prev;
};

// Units of any width: string and binary bytes, image pixels, block cells.
void reverse_units(Series* s, uint32_t index, uint32_t n) {
    const uint32_t width = s->width;
    uint8_t* low = unit_at(s, index);
    uint8_t* high = unit_at(s, index + n - 1);
    uint8_t swap[sizeof(Value)];
    for (; low < high; low += width, high -= width) {
        std::memcpy(swap, low, width);
        std::memcpy(low, high, width);
        std::memcpy(high, swap, width);
    }
}

// The block cells of a list's nodes from its current node, in list order, up
// to `limit` nodes or the node `stop` (0 is the tail). Answers the node where
// the walk ended; a removed node or one outside the links is error 315.
uint32_t list_cells(const Value& list, uint32_t limit, uint32_t stop, std::vector<uint32_t>& cells) {
    uint32_t node = list_links_id(list) ? list_node(list) : 0;
    const Series* links = series_at(list_links_id(list));
    const Series* values = series_of(list);
    while (node != 0 && node != stop && cells.size() < limit) {
        if (node < 2 || node >= links->tail || node - 2 >= values->tail || cells.size() >= links->tail)
            raise_error_arg(ERR_PAST_END, list);
        ListLink link;
        std::memcpy(&link, unit_at(links, node), sizeof link);
        if (link.prev == REMOVED_NODE) raise_error_arg(ERR_PAST_END, list);
        cells.push_back(node - 2);
        node = link.next;
    }
    return node;
}

// The values move between the nodes, so every list value keeps its node.
void reverse_list(const Value& list, const Value* range) {
    uint32_t limit = UINT32_MAX;
    uint32_t stop = 0;
    if (range && range->type == T_INTEGER) {
        if (as_integer(*range) < 1) raise_error_arg(ERR_OUT_OF_RANGE, *range);
        limit = static_cast<uint32_t>(as_integer(*range));
    } else if (range) {
        if (range->type != T_LIST || list_links_id(*range) != list_links_id(list)) raise_invalid_arg(*range);
        stop = list_node(*range);
    }
    std::vector<uint32_t> cells;
    const uint32_t end = list_cells(list, limit, stop, cells);
    if (range && range->type == T_LIST && (end != stop || cells.empty())) raise_error_arg(ERR_OUT_OF_RANGE, *range);
    Series* values = series_of(list);
    for (size_t i = 0, j = cells.size(); i + 1 < j; i++, j--)
        std::swap(*block_at(values, cells[i]), *block_at(values, cells[j - 1]));
}

}  // namespace

Value* native_reverse(Value* args, Cursor&) {
    Value& v = args[REVERSE_VALUE];
    const Value* range = is_truthy(args[REVERSE_PART]) ? &args[REVERSE_RANGE] : nullptr;
    if (v.type == T_PAIR) {
        set_pair(v, pair_y(v), pair_x(v));
    } else if (v.type == T_TUPLE) {
        uint8_t parts[TUPLE_ROOM];
        const uint8_t n = tuple_length(v);
        std::reverse_copy(tuple_parts(v), tuple_parts(v) + n, parts);
        set_tuple(v, parts, n);
    } else if (v.type == T_LIST) {
        reverse_list(v, range);
    } else {
        const uint32_t n = range ? part_range_count(v, *range, 1) : units_left(series_of(v), index_of(v));
        if (n < 2) return &v;
        reverse_units(series_of(v), index_of(v), n);
        if (v.type == T_HASH) hash_index_rebuild(v, 0);
    }
    return &v;
}
