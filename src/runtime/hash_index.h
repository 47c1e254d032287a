// HashIndex: the chained index of a hash! block, also built for a while by
// the set natives. An index is a series of 12-byte entries (a width the
// collector never takes for cells): entry 0 holds {positions covered L, -,
// table size S}; then come the heads of the slots 1 .. 2S, three 32-bit
// positions to an entry: slots 1 .. S hold texts and words, the keys of most
// hashes, and S + 1 .. 2S every other value, so that a text's lookup never
// walks the numbers (counts, sums) that pile up in a few slots; then entry p
// of the positions {next, previous, hash}: the chain of a slot is doubly linked through them, and the previous
// of its head is CHAIN_HEAD with the slot. The value's whole hash is kept, so
// that a lookup passes over the other values of its chain without reading
// their cells; the slot is its low bits. An unentered position's entry is all
// HASH_NONE (an entered one never has that previous). Entries are indexed by
// position, so entering and taking out are constant-time, an append shifts
// nothing, and an insertion or removal moves only the entries after it.
// Positions count from the block's head. A hash! keeps its index in word 3.
#pragma once
#include <cstdint>

#include "runtime/series.h"

struct HashEntry {
    uint32_t next;  // the next position of the chain
    uint32_t prev;  // the previous one, or CHAIN_HEAD | slot
    uint32_t hash;  // the value's hash, whose low bits give the slot
};
constexpr uint32_t HASH_NONE = 0xFFFFFFFF;
constexpr uint32_t CHAIN_HEAD = 0x80000000;
// The entries the heads of a table of size S (2S slots) take.
constexpr uint32_t hash_head_entries(uint32_t size) { return (2 * size + 1 + 2) / 3; }
constexpr uint32_t HASH_MIN_SIZE = 256;

// 256 for up to 256 values, else the smallest 256 x 4^k not below count.
uint32_t hash_index_size(uint32_t count);
// A kept hash's top bit: the value is no text or word.
constexpr uint32_t HASH_OTHER = 0x80000000;
// The slot 1..2S of a kept hash (S = size).
constexpr uint32_t hash_slot(uint32_t hash, uint32_t size) {
    return (hash & (size - 1)) + 1 + (hash & HASH_OTHER ? size : 0);
}
// The slot 1..2S of a value; values that compare equal without case share a
// hash, so a slot (decimal! and money! share theirs with their near
// neighbours' lookups).
uint32_t hash_value(const Value& cell, uint32_t size);

// The rule find uses on a block: a datatype key matches values of its
// datatype (a pseudo-type those in its range); the first key value needs a
// cell of exactly its datatype, the later ones allow integer!/decimal!
// mixing; then compare_values must give 0.
bool cell_matches_key(const Value& cell, const Value& key, bool first, bool is_case);

// ---- indexes on their own (the set natives) --------------------------------

// A new index over the block's positions 0, k, 2k ... (k = record_size).
// The caller keeps the block and the index safe from the collector.
Series* build_hash_index(const Series* block, uint32_t record_size);
// Enters the value at `position` of the block; grows the index as needed.
// False when an entry already there had unsound links.
bool hash_index_add(Series* index, const Series* block, uint32_t position);
// The first (or with `reverse` the last) position q with start <= q and
// q + key_count <= start + range, (q - start) a multiple of record_size,
// whose cells match the keys as find does on a block; start + range when
// none does.
uint32_t hash_index_find(const Series* index, const Series* block, uint32_t start, uint32_t range,
                         const Value* keys, uint32_t key_count, bool is_case, bool reverse, uint32_t record_size);
void free_hash_index(Series* index);

// ---- the index of a hash! value ---------------------------------------------

// The table size S of a hash!'s index (the smallest size when it has none).
uint32_t hash_table_size(const Value& hash);
// Makes the block value a hash! with a new index over its whole series.
void make_hash_index(Value& block);
// Rebuilds the index from the block; size 0 keeps the table size.
void hash_index_rebuild(const Value& hash, uint32_t size);
// The routines below answer true when the index needs a rebuild.
// Adds delta to every stored position >= position: after an insertion of
// delta cells there, or a removal of -delta cells before it (taken out first).
bool hash_index_shift(const Value& hash, uint32_t position, int32_t delta);
// Moves `position` to the slot of the cell now there.
bool hash_index_update(const Value& hash, uint32_t position);
uint32_t hash_find(const Value& hash, uint32_t start, uint32_t range, const Value* keys, uint32_t key_count,
                   bool is_case, bool reverse, uint32_t record_size);
// hash_find of one value from start (at most the tail) to the tail, forward
// and without case: the lookup of a count or a table, on a path of its own.
uint32_t hash_find_one(const Value& hash, uint32_t start, const Value& key);
// hash_find_one of a string! key, its bytes read and hashed once.
uint32_t hash_find_text(const Value& hash, uint32_t start, const Value& key);

// The upkeep around a change of cells: take the cells at position..+count out
// before they are overwritten or removed; enter them once they are written
// (after hash_index_shift for an insertion), which first grows the table
// when the block reached twice its size. Either answers true when the
// change must end with hash_index_rebuild.
bool hash_index_take_out(const Value& hash, uint32_t position, uint32_t count);
bool hash_index_enter(const Value& hash, uint32_t position, uint32_t count);
