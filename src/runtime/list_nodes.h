// The nodes of a list!: its cells stay where they are in the block, and a
// link series (8-byte units {next, prev}) chains them. Entry 0 is the end
// marker {first node, last node} (node 0 stands for it), entry 1 the free
// chain {first free node, number free}, entry k >= 2 the links of block
// cell k - 2. A removed node has prev LIST_REMOVED, an unset cell, and is
// chained on the free list through next.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/series.h"

struct ListLink {
    uint32_t next, prev;
};
constexpr uint32_t LIST_REMOVED = 0xFFFFFFFF;
constexpr uint32_t LIST_FIRST_NODE = 2;

inline ListLink* list_links(const Value& list) { return reinterpret_cast<ListLink*>(series_at(list_links_id(list))->data); }
inline Value* list_cell(const Value& list, uint32_t node) { return block_at(series_of(list), node - LIST_FIRST_NODE); }
inline uint32_t list_first(const Value& list) { return list_links(list)[0].next; }
inline uint32_t list_last(const Value& list) { return list_links(list)[0].prev; }
inline uint32_t list_next(const Value& list, uint32_t node) { return list_links(list)[node].next; }
inline uint32_t list_prev(const Value& list, uint32_t node) { return list_links(list)[node].prev; }
inline void set_list_node(Value& list, uint32_t node) { list.w2 = node; }

// Whether the node is one of the list's linked nodes (0, the tail, is not).
bool list_node_live(const Value& list, uint32_t node);
// Error 315 unless the list's current node is live or the tail.
void check_list_node(const Value& list);

// Makes a block value a list whose nodes are its cells from the head, in
// order, standing at the node of the block's index.
void make_list(Value& block);
// A new list (in `out`) of copies of the values, at its first node.
void make_list_of(Value& out, const Value* values, uint32_t n);
// The nodes from `node` to the end, in list order.
std::vector<uint32_t> list_nodes_from(const Value& list, uint32_t node);
// The values from the current node in list order, as a block! series.
Series* list_to_block(const Value& list);

// Links `count` new nodes before `before` (0: at the end), holding the n
// values over and over, reusing free nodes first; answers the first new node
// (or `before` when count is 0). Error 316 when the list cannot hold them.
uint32_t list_insert_before(const Value& list, uint32_t before, const Value* values, uint32_t n, uint64_t count);
// Unlinks up to n nodes from `node` onto the free chain; answers the node after them.
uint32_t list_remove_nodes(const Value& list, uint32_t node, uint32_t n);
uint32_t list_free_nodes(const Value& list);  // nodes waiting on the free chain

// The /part rule on a list: up to n nodes forward, or back from the current
// node (which moves there), or the nodes between it and a position in the
// same list; anything else is error 318.
uint32_t list_part_length(Value& list, const Value& range);

// The node where the keys match, searching from start_node along next (range
// nodes, or all with -1); with `last` the range from its end backwards, with
// `reverse` the nodes before start_node backwards. Only nodes whose distance
// from the start is a multiple of record_size count. 0 when none matches.
uint32_t list_find(const Value& list, uint32_t start_node, int64_t range, const Value* keys, uint32_t key_count,
                   bool is_case, bool last, bool reverse, uint32_t record_size);

// Both lists walked from their nodes: the first that ends orders first,
// values of different datatypes by datatype number, else compare_values.
int compare_lists(const Value& a, const Value& b, bool is_case);
