// A list! value made by hand: cells in a block and a link series that chains
// them in another order, so a test sees whether code follows the links.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/memory.h"

namespace test_support {

// `cells` are the block's values; `order` the nodes (2 = the first cell) in
// list order. The value stands at `current` (0: the tail).
inline Value hand_made_list(std::initializer_list<Value> cells, std::vector<uint32_t> order, uint32_t current) {
    GcHold hold;
    Series* block = make_block(cells.begin(), static_cast<uint32_t>(cells.size()));
    const uint32_t n = static_cast<uint32_t>(cells.size()) + 2;
    Series* links = make_series(n, 8);
    std::memset(links->data, 0, uint64_t{n} * 8);
    links->tail = n;
    auto set_link = [&](uint32_t node, uint32_t next, uint32_t prev) {
        const uint32_t link[2] = {next, prev};
        std::memcpy(unit_at(links, node), link, sizeof link);
    };
    set_link(0, order.empty() ? 0 : order.front(), order.empty() ? 0 : order.back());
    for (size_t k = 0; k < order.size(); k++)
        set_link(order[k], k + 1 < order.size() ? order[k + 1] : 0, k > 0 ? order[k - 1] : 0);
    Value v;
    set_cell(v, T_LIST, series_id(block), current, series_id(links));
    return v;
}

// Marks a node removed, as the list! dispatcher leaves it.
inline void mark_node_removed(const Value& list, uint32_t node) {
    const uint32_t removed = 0xFFFFFFFF;
    std::memcpy(unit_at(series_at(list_links_id(list)), node) + 4, &removed, sizeof removed);
}

}  // namespace test_support
