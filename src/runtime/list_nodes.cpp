// The node chain of list! values: linking, unlinking, walking and searching.
#include "runtime/list_nodes.h"

#include <algorithm>

#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/memory.h"

namespace {

// Link entry 1 is no node: its next is the newest free node and its prev is how many are free, so
// list_free_nodes answers without a walk.
constexpr uint32_t FREE_CHAIN = 1;

Series* links_series(const Value& list) { return series_at(list_links_id(list)); }

// Puts the node at the front of the free chain, so the node removed last is reused first. Its own
// next is overwritten here, so a caller walking the list must read next beforehand; its neighbours
// still point at it until the caller relinks them.
void push_free(const Value& list, uint32_t node) {
    ListLink* links = list_links(list);
    links[node] = {links[FREE_CHAIN].next, LIST_REMOVED};
    links[FREE_CHAIN].next = node;
    links[FREE_CHAIN].prev++;
    set_unset(*list_cell(list, node));
}

// A node for a new value: a free one, or a new cell and link at the end.
uint32_t take_node(const Value& list) {
    // A reused node keeps LIST_REMOVED in prev until the caller links it, so it does not count as
    // live yet.
    ListLink* links = list_links(list);
    const uint32_t free = links[FREE_CHAIN].next;
    if (free != 0) {
        links[FREE_CHAIN].next = links[free].next;
        links[FREE_CHAIN].prev--;
        return free;
    }
    Series* cells = series_of(list);
    Series* chain = links_series(list);
    // Cell and link are appended together to keep the link tail two above the cell tail. With 3
    // cells the links end at 5, and the new node is 5, for cell 3. Growing may move the link data,
    // so a ListLink pointer fetched before this call must be fetched again.
    append_none(cells);
    const ListLink unused{0, LIST_REMOVED};
    append_series(chain, &unused, 1);
    return chain->tail - 1;
}

// Chains the cells in block order. For 3 cells, entry 0 is {2, 4}, node 2 is {3, 0}, node 3 is {4,
// 2} and node 4 is {0, 3}; for no cells entry 0 is {0, 0}, so the end marker points at itself.
Series* new_links(uint32_t cells) {
    GcHold hold;
    Series* links = make_series(cells + LIST_FIRST_NODE + 1, sizeof(ListLink));
    links->tail = cells + LIST_FIRST_NODE;
    auto* all = reinterpret_cast<ListLink*>(links->data);
    all[0] = {cells ? LIST_FIRST_NODE : 0, cells ? cells + 1 : 0};
    all[FREE_CHAIN] = {0, 0};
    for (uint32_t k = LIST_FIRST_NODE; k < cells + LIST_FIRST_NODE; k++)
        all[k] = {k + 1 < cells + LIST_FIRST_NODE ? k + 1 : 0, k > LIST_FIRST_NODE ? k - 1 : 0};
    return links;
}

// Steps from `from` toward `to` along next; the count of steps, or -1 when
// the end comes first.
int64_t distance_forward(const Value& list, uint32_t from, uint32_t to) {
    // The target is tested before the end, so 0 as `to` counts the nodes left, and equal nodes
    // give 0 even at the tail.
    int64_t n = 0;
    for (uint32_t at = from; at != to; at = list_next(list, at), n++)
        if (at == 0) return -1;
    return n;
}

// The keys must match neighbouring entries of `nodes`, so a match can't run past the range the
// caller collected.
bool matches_at(const Value& list, const std::vector<uint32_t>& nodes, size_t i, const Value* keys,
                uint32_t key_count, bool is_case) {
    if (i + key_count > nodes.size()) return false;
    for (uint32_t k = 0; k < key_count; k++)
        if (!cell_matches_key(*list_cell(list, nodes[i + k]), keys[k], k == 0, is_case)) return false;
    return true;
}

}  // namespace

bool list_node_live(const Value& list, uint32_t node) {
    // The test against LIST_FIRST_NODE comes first: it rules out the end marker and free chain
    // entries, and keeps the subtraction below from wrapping. The node must lie within both series
    // before its link is read.
    if (list_links_id(list) == 0 || node < LIST_FIRST_NODE) return false;
    const Series* links = links_series(list);
    return node < links->tail && node - LIST_FIRST_NODE < series_of(list)->tail &&
           list_links(list)[node].prev != LIST_REMOVED;
}

void check_list_node(const Value& list) {
    if (list_links_id(list) == 0 || (list_node(list) != 0 && !list_node_live(list, list_node(list))))
        raise_error_arg(ERR_PAST_END, list);
}

void make_list(Value& block) {
    Series* cells = series_of(block);
    // The index is read before the value is turned into a list, whose w2 and w3 hold the node and
    // the links instead. Index 0 becomes node 2; an index at or past the tail becomes 0, the
    // list's tail.
    const uint32_t index = index_of(block);
    block.type = T_LIST;
    block.w3 = series_id(new_links(cells->tail));
    set_list_node(block, index < cells->tail ? index + LIST_FIRST_NODE : 0);
}

void make_list_of(Value& out, const Value* values, uint32_t n) {
    GcHold hold;
    set_series(out, T_BLOCK, series_id(make_block(values, n)));
    make_list(out);
}

std::vector<uint32_t> list_nodes_from(const Value& list, uint32_t node) {
    std::vector<uint32_t> nodes;
    // The link tail is two more than the number of cells, so a sound chain can't reach this limit.
    // A chain that loops, or leads to a removed node, ends in the error instead of an endless
    // walk.
    const uint32_t limit = links_series(list)->tail;
    for (uint32_t at = node; at != 0; at = list_next(list, at)) {
        if (!list_node_live(list, at) || nodes.size() >= limit) raise_error_arg(ERR_PAST_END, list);
        nodes.push_back(at);
    }
    return nodes;
}

Series* list_to_block(const Value& list) {
    check_list_node(list);
    const std::vector<uint32_t> nodes = list_nodes_from(list, list_node(list));
    GcHold hold;
    Series* block = make_series(static_cast<uint32_t>(nodes.size()) + 1, sizeof(Value));
    for (uint32_t node : nodes) append_value(block, *list_cell(list, node));
    return block;
}

uint32_t list_insert_before(const Value& list, uint32_t before, const Value* values, uint32_t n, uint64_t count) {
    // Without values there is nothing to repeat, and i % n below would divide by zero.
    if (n == 0) count = 0;
    // Refused before anything is linked when the cells past the free nodes
    // would not fit a block.
    const uint64_t free = list_free_nodes(list);
    // Only nodes beyond the free ones need new cells; the 1 added is room for the end mark. The
    // subtraction can't wrap because count > free is tested first.
    if (count > free && (series_of(list)->tail + (count - free) + 1) * sizeof(Value) > INT32_MAX)
        raise_error(ERR_NO_MEMORY);
    GcHold hold;
    const std::vector<Value> copies(values, values + n);  // the values may live in this list's cells
    uint32_t first_new = before;
    // Each new node goes directly before `before`, thus after the one linked in the round before,
    // which keeps the order: two values with a count of 5 give a b a b a.
    for (uint64_t i = 0; i < count; i++) {
        const uint32_t node = take_node(list);
        *list_cell(list, node) = copies[i % n];
        // Fetched anew each round, since take_node may have grown the link series.
        ListLink* links = list_links(list);
        // With `before` 0 this is the last node, so appending needs no case of its own; in an
        // empty list it is 0 too, and both ends of entry 0 are set to the new node.
        const uint32_t prev = links[before].prev;
        links[node] = {before, prev};
        links[prev].next = node;
        links[before].prev = node;
        if (i == 0) first_new = node;
    }
    return first_new;
}

// The node must be live or 0, as the prev of a removed one is LIST_REMOVED and no index. Taking 2
// nodes from 3 in the chain 2 3 4 5 joins 2 to 5, answers 5 and leaves the free chain starting 4,
// 3.
uint32_t list_remove_nodes(const Value& list, uint32_t node, uint32_t n) {
    if (node == 0 || n == 0) return node;
    ListLink* links = list_links(list);
    const uint32_t before = links[node].prev;
    uint32_t after = node;
    for (uint32_t i = 0; i < n && after != 0; i++) {
        // Read before push_free, which reuses next for the free chain.
        const uint32_t next = links[after].next;
        push_free(list, after);
        after = next;
    }
    // The gap is closed once, after the whole run. When the run reaches an end, entry 0 is what
    // gets updated, so first and last stay right.
    links[before].next = after;
    links[after].prev = before;
    return after;
}

uint32_t list_free_nodes(const Value& list) { return list_links(list)[FREE_CHAIN].prev; }

uint32_t list_part_length(Value& list, const Value& range) {
    const uint32_t c = list_node(list);
    if (range.type == T_INTEGER) {
        int64_t n = as_integer(range);
        uint32_t count = 0;
        if (n >= 0) {
            // Stops at the tail, so a count larger than what is left answers only the nodes there
            // are.
            for (uint32_t at = c; at != 0 && count < n; at = list_next(list, at)) count++;
            return count;
        }
        uint32_t at = c;
        // From the tail the first step back is to the last node. In the chain 2 3 4, standing at 4
        // with -5, it moves to 3 and 2, stops at the head and answers 2.
        for (; n < 0; n++, count++) {
            const uint32_t prev = at == 0 ? list_last(list) : list_prev(list, at);
            if (prev == 0) break;
            at = prev;
        }
        set_list_node(list, at);
        return count;
    }
    // Both the links and the cells must be the same series, as node numbers mean nothing in
    // another list.
    if (range.type == T_LIST && list_links_id(range) == list_links_id(list) && series_id_of(range) == series_id_of(list)) {
        const uint32_t to = list_node(range);
        if (to != 0 && !list_node_live(range, to)) raise_error_arg(ERR_PAST_END, range);
        // Forward is tried first; a tail position is always found this way. Only when the other
        // position lies behind does the list move there, so the part always runs forward from the
        // list's node.
        const int64_t ahead = distance_forward(list, c, to);
        if (ahead >= 0) return static_cast<uint32_t>(ahead);
        const int64_t behind = distance_forward(list, to, c);
        if (behind < 0) raise_error_arg(ERR_INVALID_PART, range);
        set_list_node(list, to);
        return static_cast<uint32_t>(behind);
    }
    raise_error_arg(ERR_INVALID_PART, range);
}

uint32_t list_find(const Value& list, uint32_t start_node, int64_t range, const Value* keys, uint32_t key_count,
                   bool is_case, bool last, bool reverse, uint32_t record_size) {
    if (key_count == 0) return 0;
    if (record_size == 0) record_size = 1;
    std::vector<uint32_t> nodes;
    if (reverse) {
        // Collects the nodes before start_node in list order, so a match ends before it too; range
        // is not used here. With start_node 0 this is the whole list.
        for (uint32_t at = list_first(list); at != start_node && at != 0; at = list_next(list, at)) nodes.push_back(at);
    } else {
        nodes = list_nodes_from(list, start_node);
        if (range >= 0 && static_cast<uint64_t>(range) < nodes.size()) nodes.resize(static_cast<size_t>(range));
    }
    // Keeps the subtraction below from wrapping when there are fewer nodes than keys.
    if (nodes.size() < key_count) return 0;
    const size_t final_start = nodes.size() - key_count;
    if (last || reverse) {
        // Starts at the last multiple of record_size that leaves room for the keys: 8 nodes, one
        // key and records of 3 try 6, 3 and 0. As i is unsigned, the loop must break before a step
        // would go below zero.
        for (size_t i = final_start - final_start % record_size;; i -= record_size) {
            if (matches_at(list, nodes, i, keys, key_count, is_case)) return nodes[i];
            if (i < record_size) break;
        }
        return 0;
    }
    for (size_t i = 0; i <= final_start; i += record_size)
        if (matches_at(list, nodes, i, keys, key_count, is_case)) return nodes[i];
    return 0;
}

int compare_lists(const Value& a, const Value& b, bool is_case) {
    check_list_node(a);
    check_list_node(b);
    // The same position in the same list is equal without a walk.
    if (list_links_id(a) == list_links_id(b) && list_node(a) == list_node(b)) return 0;
    uint32_t na = list_node(a), nb = list_node(b);
    // Bounds the walk by the longer link series, so chains that loop end in the error below.
    const uint32_t limit = std::max(links_series(a)->tail, links_series(b)->tail);
    for (uint32_t steps = 0; steps <= limit; steps++) {
        // Gives -1 when only a has ended, 1 when only b has, and 0 when both end together.
        if (na == 0 || nb == 0) return (na != 0) - (nb != 0);
        if (!list_node_live(a, na)) raise_error_arg(ERR_PAST_END, a);
        if (!list_node_live(b, nb)) raise_error_arg(ERR_PAST_END, b);
        const Value& va = *list_cell(a, na);
        const Value& vb = *list_cell(b, nb);
        if (va.type != vb.type) return va.type - vb.type;
        const int d = compare_values(va, vb, is_case);
        if (d) return d;
        na = list_next(a, na);
        nb = list_next(b, nb);
    }
    raise_error_arg(ERR_PAST_END, a);
}
