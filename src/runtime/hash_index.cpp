// The chained hash index of hash! blocks and of the set natives' lookups.
#include "runtime/hash_index.h"

#include <algorithm>
#include <cstring>

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t HASH_MAX_SIZE = uint32_t{1} << 30;  // 256 x 4^11
constexpr uint32_t HASH_MIN_GROWTH = 16;

HashEntry* entries(const Series* index) { return reinterpret_cast<HashEntry*>(index->data); }
uint32_t covered(const Series* index) { return entries(index)[0].next; }
uint32_t table_size(const Series* index) { return entries(index)[0].hash; }
// The slots' heads, indexed by slot (1 .. S), three to an entry.
uint32_t* heads(const Series* index) { return reinterpret_cast<uint32_t*>(entries(index) + 1); }
// The entries of the positions, indexed by position.
HashEntry* position_entries(const Series* index) {
    return entries(index) + 1 + hash_head_entries(table_size(index));
}
uint32_t room(const Series* index) { return index->tail - 1 - hash_head_entries(table_size(index)); }
constexpr HashEntry UNENTERED = {HASH_NONE, HASH_NONE, HASH_NONE};

// ---- hashing by datatype ----------------------------------------------------

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Every byte of x folded as upper_case_table folds it (ASCII letters only),
// eight at once: a byte whose low seven bits lie in 'a'..'z' and whose top
// bit is clear loses 0x20. No sum carries into the next byte.
inline uint64_t folded(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t low = x & ones * 0x7F;
    const uint64_t from_a = low + ones * (0x80 - 'a');
    const uint64_t past_z = low + ones * (0x80 - 'z' - 1);
    return x - ((from_a & ~past_z & ~x & ones * 0x80) >> 2);
}

// The n (1..7) bytes at p in one word, reading only p[0, n); some bytes may
// come twice, the same for the same bytes.
inline uint64_t short_run(const uint8_t* p, uint32_t n) {
    if (n >= 4) return load32(p) | uint64_t{load32(p + n - 4)} << 32;
    return p[0] | uint32_t{p[n >> 1]} << 8 | uint32_t{p[n - 1]} << 16;
}

// The words that cover the n bytes at p: full words, then the last eight
// bytes (overlapping the words before when n is no multiple of eight), or
// one short run when n is below eight. `each` takes them in turn.
template <typename Each>
inline void each_word(const uint8_t* p, uint32_t n, Each each) {
    if (n < 8) {
        each(n ? short_run(p, n) : 0);
        return;
    }
    const uint8_t* last = p + n - 8;
    for (; p < last; p += 8) each(load64(p));
    each(load64(last));
}

// The index's hash of a run of bytes, alike for texts alike but for the case
// of their letters (checksum/hash has its own, hash_bytes, whose values
// scripts see): a word at a time, mixed at the end so that every bit reaches
// the low bits a slot takes. Setting bit 5 of every byte makes each letter's
// cases one, and merges a few other pairs too ('@' and '`'), which only
// shares their slots. Inline: for a short text a call would cost about as
// much again as the hash.
constexpr uint64_t TEXT_HASH_K = 0x9E3779B97F4A7C15ull;
inline uint64_t text_hash_step(uint64_t h, uint64_t w) {
    constexpr uint64_t CASELESS = 0x2020202020202020ull;
    h = (h ^ (w | CASELESS)) * TEXT_HASH_K;
    return h ^ h >> 29;
}
inline uint32_t text_hash_end(uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<uint32_t>(h ^ h >> 32);
}
[[gnu::always_inline]] inline uint32_t text_hash(const uint8_t* p, uint32_t n) {
    uint64_t h = n * TEXT_HASH_K;
    each_word(p, n, [&](uint64_t w) { h = text_hash_step(h, w); });
    return text_hash_end(h);
}
// text_hash of fewer than eight bytes from their short run (0 for none).
inline uint32_t short_text_hash(uint64_t run, uint32_t n) { return text_hash_end(text_hash_step(n * TEXT_HASH_K, run)); }

// Two runs of n bytes alike, letters folded unless is_case.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t n, bool is_case) {
    if (n < 8) {
        if (n == 0) return true;
        const uint64_t x = short_run(a, n), y = short_run(b, n);
        return x == y || (!is_case && folded(x) == folded(y));
    }
    for (uint32_t i = 0;; i += 8) {
        if (i > n - 8) i = n - 8;
        const uint64_t x = load64(a + i), y = load64(b + i);
        if (x != y && (is_case || folded(x) != folded(y))) return false;
        if (i == n - 8) return true;
    }
}

uint32_t hash_of_bytes(const Value& v) {
    const Series* s = series_of(v);
    if (s->width == 0) return 0;
    const uint32_t n = units_left(s, index_of(v));
    return n ? text_hash(unit_at(s, index_of(v)), n * s->width) : text_hash(nullptr, 0);
}

// Near-equal doubles lie within a few units in the last place of each other,
// so they fall in one granule of 64 steps of the ordered bit pattern or in
// adjacent ones; a lookup tries the key's granule and both neighbours.
int64_t decimal_granule(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const int64_t magnitude = static_cast<int64_t>(bits & 0x7FFFFFFFFFFFFFFFull);
    const int64_t ordered = (bits >> 63) ? -magnitude : magnitude;  // -0.0 and 0.0 alike
    return ordered >> 6;
}
// Both halves of the bits count (round numbers differ only in the high
// half), mixed so that every bit reaches the low bits the slot takes.
uint32_t hash_of_granule(int64_t g) {
    uint64_t x = static_cast<uint64_t>(g);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(x ^ (x >> 31));
}
double number_of(const Value& v) { return v.type == T_MONEY ? money_amount(v) : as_decimal(v); }

// Days from 1-Jan-0000 (proleptic Gregorian) to the packed date.
int64_t day_number(uint32_t packed) {
    int64_t y = packed_year(packed);
    const int64_t m = packed_month(packed);
    const int64_t d = packed_day(packed);
    if (m <= 2) y--;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// Dates that compare equal fall on one UTC day (a date without time on its own day).
uint32_t hash_of_date(const Value& v) {
    int64_t day = day_number(date_packed(v));
    if (date_has_time(v)) {
        const int64_t t = int64_t{date_seconds(v)} - int64_t{packed_zone(date_packed(v))} * 1800;
        if (t < 0) day--;
        if (t >= 86400) day++;
    }
    return static_cast<uint32_t>(day);
}

// Tuples equal their own extension by zero parts.
uint32_t hash_of_tuple(const Value& v) {
    uint8_t n = tuple_length(v);
    while (n && tuple_parts(v)[n - 1] == 0) n--;
    return text_hash(tuple_parts(v), n);
}

uint32_t hash_of_word(const Value& v) {
    const Series* name = symbol_name(canonical_symbol(word_symbol(v)));
    return text_hash(name->data, name->tail);
}

uint32_t raw_hash(const Value& v, uint32_t size) {
    switch (v.type) {
    case T_INTEGER:
        return v.w1;
    case T_DECIMAL:
    case T_MONEY:
        return hash_of_granule(decimal_granule(number_of(v)));
    case T_CHAR:
        return as_char(v) < 256 ? upper_case_table[as_char(v)] : as_char(v);
    case T_PAIR:
        return v.w1 ^ v.w2;
    case T_TIME:
        return v.w1 ^ v.w2;
    case T_DATE:
        return hash_of_date(v);
    case T_TUPLE:
        return hash_of_tuple(v);
    case T_OBJECT:
        return frame_of(v);
    case T_LOGIC:
        return as_logic(v) ? size / 5 : 2 * (size / 5);
    default:
        if (is_word_type(v.type)) return hash_of_word(v);
        if (is_string_type(v.type) || v.type == T_IMAGE) return hash_of_bytes(v);
        return size / 5 * 3;
    }
}

// The hash an entry keeps: the datatype's, with the class of its slots.
inline uint32_t entry_hash(const Value& v, uint32_t size) {
    // The commonest keys and values first.
    if (v.type == T_STRING) return hash_of_bytes(v) & ~HASH_OTHER;
    if (v.type == T_INTEGER) return v.w1 | HASH_OTHER;
    const uint32_t h = raw_hash(v, size);
    return is_string_type(v.type) || is_word_type(v.type) ? h & ~HASH_OTHER : h | HASH_OTHER;
}

// The hashes a key's matches may have, and the slots they sit in: one, or
// three for near-equal numbers (two or three slots, as they fall).
struct KeyHashes {
    uint32_t hashes[3];
    uint32_t slots[3];
    uint32_t slot_count;
    bool holds(uint32_t h) const { return h == hashes[0] || h == hashes[1] || h == hashes[2]; }
};

inline KeyHashes key_hashes(const Value& key, uint32_t size) {
    KeyHashes k;
    if (key.type != T_DECIMAL && key.type != T_MONEY) {
        const uint32_t h = entry_hash(key, size);
        k.hashes[0] = k.hashes[1] = k.hashes[2] = h;
        k.slots[0] = hash_slot(h, size);
        k.slot_count = 1;
        return k;
    }
    const int64_t g = decimal_granule(number_of(key));
    k.slot_count = 0;
    for (int64_t d = -1; d <= 1; d++) {
        k.hashes[d + 1] = hash_of_granule(g + d) | HASH_OTHER;
        const uint32_t slot = hash_slot(k.hashes[d + 1], size);
        if (std::find(k.slots, k.slots + k.slot_count, slot) == k.slots + k.slot_count) k.slots[k.slot_count++] = slot;
    }
    return k;
}

// ---- matching, as find does on a block ------------------------------------------

bool is_number_type(uint8_t t) { return t == T_INTEGER || t == T_DECIMAL; }

// Two texts that compare_values calls equal: the same length and the same
// bytes, letters folded unless is_case. A lookup's one true match compares
// this way, with no call.
inline bool texts_equal(const Value& a, const Value& b, bool is_case) {
    const Series* sa = series_of(a);
    const Series* sb = series_of(b);
    const uint32_t n = units_left(sa, index_of(a));
    return n == units_left(sb, index_of(b)) &&
           same_bytes(bytes_at(sa, index_of(a)), bytes_at(sb, index_of(b)), n, is_case);
}

bool record_matches(const Series* block, uint32_t q, const Value* keys, uint32_t key_count, bool is_case) {
    for (uint32_t i = 0; i < key_count; i++)
        if (!cell_matches_key(*block_at(block, q + i), keys[i], i == 0, is_case)) return false;
    return true;
}

struct Window {
    uint64_t start, end;  // a match q satisfies start <= q, q + key_count <= end
    uint32_t record_size;
    bool holds(uint64_t q, uint32_t key_count) const {
        return q >= start && q + key_count <= end && (record_size == 1 || (q - start) % record_size == 0);
    }
};

uint32_t linear_find(const Series* block, const Window& w, const Value* keys, uint32_t key_count, bool is_case,
                     bool reverse) {
    if (w.end < w.start + key_count) return static_cast<uint32_t>(w.end);
    const uint64_t last = w.end - key_count;
    uint64_t q = reverse ? last - (last - w.start) % w.record_size : w.start;
    for (;;) {
        if (record_matches(block, static_cast<uint32_t>(q), keys, key_count, is_case)) return static_cast<uint32_t>(q);
        if (reverse) {
            if (q < w.start + w.record_size) break;
            q -= w.record_size;
        } else {
            q += w.record_size;
            if (q > last) break;
        }
    }
    return static_cast<uint32_t>(w.end);
}

// ---- chains -----------------------------------------------------------------------

// The room past the positions covered is left as it comes: a position's
// entry is written when the cover reaches it, so that growing an index or
// rebuilding it clears no more than it uses.
void grow_entries(Series* index, uint32_t more) {
    reserve_room(index, more);
    index->tail += more;
}

// Room for the entries of positions below `length`.
void ensure_room(Series* index, uint32_t length) {
    const uint32_t have = room(index);
    if (length > have) grow_entries(index, std::max(length - have, std::max(HASH_MIN_GROWTH, have / 2)));
}

// Covers the positions below `length`, the new ones unentered.
void extend_cover(Series* index, uint32_t length) {
    const uint32_t from = covered(index);
    if (length <= from) return;
    ensure_room(index, length);
    HashEntry* at = position_entries(index);
    std::fill(at + from, at + length, UNENTERED);
    entries(index)[0].next = length;
}

bool entered(const HashEntry& e) { return e.prev != HASH_NONE; }

// The parts of an index that linking touches, found once for a change
// (anything that grows the index moves them).
struct Chains {
    HashEntry* at;    // the entries of the positions
    uint32_t* heads;  // the slots' heads, by slot
    uint32_t size;    // the table size
    uint32_t length;  // the positions covered
};

inline Chains chains_of(Series* index) {
    HashEntry* all = entries(index);
    const uint32_t size = all[0].hash;
    return {all + 1 + hash_head_entries(size), reinterpret_cast<uint32_t*>(all + 1), size, all[0].next};
}

// Takes p out of its chain, its entry left for the caller to write; false
// when p is not entered or its links are unsound.
[[gnu::always_inline]] inline bool unlink_links(const Chains& c, uint32_t p) {
    if (p >= c.length) return false;
    HashEntry* at = c.at;
    HashEntry& e = at[p];
    if (!entered(e) || (e.next != HASH_NONE && (e.next >= c.length || at[e.next].prev != p))) return false;
    if (e.prev & CHAIN_HEAD) {
        const uint32_t slot = hash_slot(e.hash, c.size);
        if ((e.prev & ~CHAIN_HEAD) != slot || c.heads[slot] != p) return false;
        c.heads[slot] = e.next;
    } else {
        if (e.prev >= c.length || at[e.prev].next != p) return false;
        at[e.prev].next = e.next;
    }
    if (e.next != HASH_NONE) at[e.next].prev = e.prev;
    return true;
}

// Takes p out of its chain, unentered; false as unlink_links answers.
[[gnu::always_inline]] inline bool unlink_position(const Chains& c, uint32_t p) {
    if (!unlink_links(c, p)) return false;
    c.at[p] = UNENTERED;
    return true;
}

// Enters p, in no chain, with its hash at the head of its slot's chain.
inline void enter_at_head(HashEntry* at, uint32_t* heads, uint32_t size, uint32_t hash, uint32_t p) {
    const uint32_t slot = hash_slot(hash, size);
    uint32_t& head = heads[slot];
    if (head != HASH_NONE) at[head].prev = p;
    at[p] = {head, CHAIN_HEAD | slot, hash};
    head = p;
}

// Enters p with its hash at the head of its slot's chain (taken out of its
// old one first); false when the old links were unsound.
[[gnu::always_inline]] inline bool link_position(const Chains& c, uint32_t hash, uint32_t p) {
    const bool sound = !entered(c.at[p]) || unlink_links(c, p);
    enter_at_head(c.at, c.heads, c.size, hash, p);
    return sound;
}

// An index of the table size covering `length` positions, to be filled by
// fill_index with the record size: the entries that the filling overwrites
// (every position's, for records of one) are not cleared first.
void reset_index(Series* index, uint32_t size, uint32_t length, uint32_t record_size) {
    const uint64_t heads_end = 1 + uint64_t{hash_head_entries(size)};
    std::memset(index->data, 0xFF, heads_end * sizeof(HashEntry));
    if (record_size != 1) std::memset(entries(index) + heads_end, 0xFF, uint64_t{length} * sizeof(HashEntry));
    entries(index)[0] = {length, HASH_NONE, size};
}

void fill_index(Series* index, const Series* block, uint32_t record_size) {
    const uint32_t size = table_size(index);
    uint32_t* head = heads(index);
    HashEntry* at = position_entries(index);
    for (uint32_t p = 0; p < block->tail; p += record_size)
        enter_at_head(at, head, size, entry_hash(*block_at(block, p), size), p);
}

// Moves the entries of positions first, first + step ... (up to, not
// including, end) by delta. Each moved entry renumbers its own links to moved
// neighbours (positions >= `position`), and repoints the links that name it
// from neighbours that stay (below `kept`) and from its slot's head; a link
// into the removed positions between makes the index stale.
template <int Step>
bool move_entries(HashEntry* at, uint32_t* head, uint32_t size, uint32_t first, uint32_t end, uint32_t position,
                  uint32_t kept, int32_t delta) {
    bool stale = false;
    for (uint32_t q = first; q != end; q += Step) {
        HashEntry e = at[q];
        const uint32_t to = q + static_cast<uint32_t>(delta);
        if (entered(e)) {
            if (e.prev & CHAIN_HEAD) {
                const uint32_t slot = e.prev & ~CHAIN_HEAD;
                if (slot - 1 < 2 * size) head[slot] = to;
                else stale = true;
            } else if (e.prev >= position) {
                e.prev += static_cast<uint32_t>(delta);
            } else if (e.prev < kept) {
                at[e.prev].next = to;
            } else {
                stale = true;
            }
            if (e.next == HASH_NONE) {
            } else if (e.next >= position) {
                e.next += static_cast<uint32_t>(delta);
            } else if (e.next < kept) {
                at[e.next].prev = to;
            } else {
                stale = true;
            }
        }
        at[to] = e;
    }
    return stale;
}

// Moves the entries of positions `position` and up by delta: into room made
// for an insertion, or over the entries of removed positions (taken out
// first). Moving up from the top, or down from the bottom, reads every entry
// before another lands on it.
bool shift_positions(Series* index, uint32_t position, int32_t delta) {
    const uint32_t length = covered(index);
    const int64_t moved_length = int64_t{length} + delta;
    if (position > length || int64_t{position} + delta < 0 || moved_length < 0) return true;
    if (position == length && delta > 0) {  // an append: the room past the cover is unentered already
        extend_cover(index, static_cast<uint32_t>(moved_length));
        return false;
    }
    if (delta > 0) ensure_room(index, static_cast<uint32_t>(moved_length));
    HashEntry* at = position_entries(index);
    uint32_t* head = heads(index);
    const uint32_t size = table_size(index);
    bool stale;
    if (delta > 0) {
        stale = move_entries<-1>(at, head, size, length - 1, position - 1, position, position, delta);
        std::fill(at + position, at + position + delta, UNENTERED);
    } else {
        stale = move_entries<1>(at, head, size, position, length, position, position + delta, delta);
        std::fill(at + moved_length, at + length, UNENTERED);
    }
    entries(index)[0].next = static_cast<uint32_t>(moved_length);
    return stale;
}

Series* index_of_hash(const Value& hash) { return hash.w3 ? series_at(hash.w3) : nullptr; }

// An index whose header is sound enough to walk.
inline bool usable(const Series* index) {
    if (!index || index->width != sizeof(HashEntry) || index->tail == 0) return false;
    const uint32_t size = table_size(index);
    // A power of two in the sizes' range (one bit, none below the smallest
    // size nor past the largest), with room for its heads and the entries of
    // the positions covered.
    constexpr uint32_t sizes = (HASH_MAX_SIZE - 1) | HASH_MAX_SIZE;
    return (size & (size - 1)) == 0 && (size & sizes & ~(HASH_MIN_SIZE - 1)) != 0 &&
           uint64_t{1} + hash_head_entries(size) + covered(index) <= index->tail;
}

uint32_t hash_at(const Series* index, const Series* block, uint32_t position) {
    return entry_hash(*block_at(block, position), table_size(index));
}

// The commonest lookup, by select, find or a path: one key of one hash
// (no near-equal numbers, no datatype standing for its values), every
// position a candidate.
inline bool one_hash_key(const Value* keys, uint32_t key_count, uint32_t record_size) {
    const uint8_t t = keys[0].type;
    return key_count == 1 && record_size <= 1 && t != T_DATATYPE && t != T_DECIMAL && t != T_MONEY;
}
// That lookup from start up to end; HASH_NONE when nothing matches.
template <bool Reverse>
[[gnu::always_inline]] inline uint32_t find_one(const Series* index, const Series* block, uint32_t start, uint32_t end,
                                                const Value& key, bool is_case) {
    const uint32_t size = table_size(index);
    const uint32_t h = entry_hash(key, size);
    const HashEntry* at = position_entries(index);
    const uint32_t length = covered(index);
    // Forward, the first candidate passes the test against best, which no position reaches.
    uint32_t best = HASH_NONE;
    // The steps are bounded, so that a damaged chain cannot hold the search.
    uint32_t steps = 0;
    for (uint32_t q = heads(index)[hash_slot(h, size)]; q < length && steps++ < length; q = at[q].next) {
        if (at[q].hash != h || q < start || q >= end) continue;
        if (Reverse ? best != HASH_NONE && q <= best : q >= best) continue;
        const Value& cell = *block_at(block, q);
        if (key.type == T_STRING ? cell.type == T_STRING && texts_equal(cell, key, is_case)
                                 : cell_matches_key(cell, key, true, is_case))
            best = q;
    }
    return best;
}

// hash_index_find with an index known usable, or null for none.
[[gnu::noinline]] uint32_t find_in_index(const Series* index, const Series* block, uint32_t start, uint32_t range,
                                         const Value* keys, uint32_t key_count, bool is_case, bool reverse,
                                         uint32_t record_size) {
    const Window w{start, std::min<uint64_t>(uint64_t{start} + range, block->tail), record_size ? record_size : 1};
    const uint32_t not_found = static_cast<uint32_t>(uint64_t{start} + range);
    if (key_count == 0) return not_found;
    // A datatype key stands for every value of its datatype, spread over all slots.
    if (keys[0].type == T_DATATYPE || !index) {
        const uint32_t q = linear_find(block, w, keys, key_count, is_case, reverse);
        return q < w.end ? q : not_found;
    }
    const KeyHashes key = key_hashes(keys[0], table_size(index));
    const uint32_t* head = heads(index);
    const HashEntry* at = position_entries(index);
    const uint32_t length = covered(index);
    bool found = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < key.slot_count; i++) {
        // The steps are bounded, so that a damaged chain cannot hold the search.
        uint32_t steps = 0;
        for (uint32_t q = head[key.slots[i]]; q != HASH_NONE && q < length && steps++ < length; q = at[q].next) {
            if (!key.holds(at[q].hash)) continue;
            if (found && (reverse ? q <= best : q >= best)) continue;
            if (!w.holds(q, key_count) || !record_matches(block, q, keys, key_count, is_case)) continue;
            best = q;
            found = true;
        }
    }
    return found ? best : not_found;
}

// find_in_index, the commonest lookup taken first.
[[gnu::always_inline]] inline uint32_t lookup(const Series* index, const Series* block, uint32_t start, uint32_t range,
                                              const Value* keys, uint32_t key_count, bool is_case, bool reverse,
                                              uint32_t record_size) {
    if (index && one_hash_key(keys, key_count, record_size)) {
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + range, block->tail));
        const uint32_t q = reverse ? find_one<true>(index, block, start, end, keys[0], is_case)
                                   : find_one<false>(index, block, start, end, keys[0], is_case);
        return q != HASH_NONE ? q : static_cast<uint32_t>(uint64_t{start} + range);
    }
    return find_in_index(index, block, start, range, keys, key_count, is_case, reverse, record_size);
}

}  // namespace

bool cell_matches_key(const Value& cell, const Value& key, bool first, bool is_case) {
    if (key.type == T_DATATYPE) {
        if (cell.type == T_DATATYPE && !is_pseudo_type(datatype_of(key))) return datatype_of(cell) == datatype_of(key);
        return type_matches(cell.type, datatype_of(key));
    }
    if (first ? cell.type != key.type : cell.type != key.type && !(is_number_type(cell.type) && is_number_type(key.type)))
        return false;
    if (cell.type == T_STRING && key.type == T_STRING) return texts_equal(cell, key, is_case);
    return compare_values(cell, key, is_case) == 0;
}

uint32_t hash_index_size(uint32_t count) {
    uint32_t size = HASH_MIN_SIZE;
    while (size < count) {
        if (size >= HASH_MAX_SIZE) fatal_error(FATAL_HASH_SIZE, count);
        size *= 4;
    }
    return size;
}

uint32_t hash_value(const Value& cell, uint32_t size) { return hash_slot(entry_hash(cell, size), size); }

Series* build_hash_index(const Series* block, uint32_t record_size) {
    if (record_size == 0) record_size = 1;
    const uint32_t size = hash_index_size(block->tail);
    const uint64_t wanted = uint64_t{1} + hash_head_entries(size) + block->tail + HASH_MIN_GROWTH;
    Series* index;
    {
        GcHold hold;
        index = make_series(static_cast<uint32_t>(wanted), sizeof(HashEntry));
    }
    index->tail = static_cast<uint32_t>(wanted);
    reset_index(index, size, block->tail, record_size);
    fill_index(index, block, record_size);
    return index;
}

bool hash_index_add(Series* index, const Series* block, uint32_t position) {
    extend_cover(index, position + 1);
    return link_position(chains_of(index), hash_at(index, block, position), position);
}

uint32_t hash_index_find(const Series* index, const Series* block, uint32_t start, uint32_t range, const Value* keys,
                         uint32_t key_count, bool is_case, bool reverse, uint32_t record_size) {
    return lookup(usable(index) ? index : nullptr, block, start, range, keys, key_count, is_case, reverse, record_size);
}

void free_hash_index(Series* index) {
    if (index) free_series(index);
}

void make_hash_index(Value& block) {
    block.type = T_HASH;
    block.w3 = series_id(build_hash_index(series_of(block), 1));
}

uint32_t hash_table_size(const Value& hash) {
    const Series* index = index_of_hash(hash);
    return usable(index) ? table_size(index) : HASH_MIN_SIZE;
}

void hash_index_rebuild(const Value& hash, uint32_t size) {
    Series* index = index_of_hash(hash);
    if (!index) return;
    const Series* block = series_of(hash);
    if (size == 0) size = usable(index) ? table_size(index) : hash_index_size(block->tail);
    // An index too small takes fresh data, its old entries being of no use,
    // with room for half as many positions again, as ensure_room would give,
    // so that the appends after a table's growth do not grow it at once.
    const uint64_t needed = uint64_t{1} + hash_head_entries(size) + block->tail;
    if (needed + HASH_MIN_GROWTH > index->tail) {
        const auto units = static_cast<uint32_t>(needed + std::max(HASH_MIN_GROWTH, block->tail / 2));
        renew_series(index, units);
        index->tail = units;
    }
    reset_index(index, size, block->tail, 1);
    fill_index(index, block, 1);
}

bool hash_index_shift(const Value& hash, uint32_t position, int32_t delta) {
    Series* index = index_of_hash(hash);
    if (!usable(index)) return index != nullptr;
    return delta != 0 && shift_positions(index, position, delta);
}

bool hash_index_update(const Value& hash, uint32_t position) {
    Series* index = index_of_hash(hash);
    if (!usable(index)) return index != nullptr;
    const Series* block = series_of(hash);
    const Chains c = chains_of(index);
    if (position >= block->tail || position >= c.length) return true;
    const uint32_t h = entry_hash(*block_at(block, position), c.size);
    if (entered(c.at[position]) && c.at[position].hash == h) return false;
    return !link_position(c, h, position);
}

uint32_t hash_find(const Value& hash, uint32_t start, uint32_t range, const Value* keys, uint32_t key_count,
                   bool is_case, bool reverse, uint32_t record_size) {
    // An upkeep cut short by an error (out of memory) leaves the index
    // covering another length than the block's: it is rebuilt before use.
    const Series* index = index_of_hash(hash);
    const Series* block = series_of(hash);
    if (!usable(index)) index = nullptr;
    else if (covered(index) != block->tail) hash_index_rebuild(hash, 0);
    return lookup(index, block, start, range, keys, key_count, is_case, reverse, record_size);
}

uint32_t hash_find_one(const Value& hash, uint32_t start, const Value& key) {
    if (key.type == T_STRING) return hash_find_text(hash, start, key);
    const Series* index = index_of_hash(hash);
    const Series* block = series_of(hash);
    if (!usable(index) || covered(index) != block->tail || !one_hash_key(&key, 1, 1))
        return hash_find(hash, start, block->tail - start, &key, 1, false, false, 1);
    const uint32_t q = find_one<false>(index, block, start, block->tail, key, false);
    return q != HASH_NONE ? q : block->tail;
}

namespace {

// hash_find_text where the index or the key is out of the ordinary: a key
// with released data, an index to rebuild or none.
[[gnu::noinline]] uint32_t find_text_generally(const Value& hash, uint32_t start, const Value& key) {
    const Series* block = series_of(hash);
    return hash_find(hash, start, block->tail - start, &key, 1, false, false, 1);
}

}  // namespace

uint32_t hash_find_text(const Value& hash, uint32_t start, const Value& key) {
    const Series* index = index_of_hash(hash);
    const Series* block = series_of(hash);
    const Series* ks = series_of(key);
    if (!usable(index) || covered(index) != block->tail || ks->width != 1)
        return find_text_generally(hash, start, key);
    const uint32_t n = units_left(ks, index_of(key));
    const uint8_t* bytes = bytes_at(ks, index_of(key));
    const uint32_t size = table_size(index);
    const HashEntry* at = position_entries(index);
    const uint32_t length = covered(index);
    // The first position from start whose cell is a string of the hash h
    // and n bytes that `same` calls equal to the key's.
    auto walk = [&](uint32_t h, auto same) {
        // Forward, the first candidate passes the test against best, which no position reaches.
        uint32_t best = HASH_NONE;
        // The steps are bounded, so that a damaged chain cannot hold the search.
        uint32_t steps = 0;
        for (uint32_t q = heads(index)[hash_slot(h, size)]; q < length && steps++ < length; q = at[q].next) {
            if (at[q].hash != h || q < start || q >= best) continue;
            const Value& cell = *block_at(block, q);
            if (cell.type != T_STRING) continue;
            const Series* cs = series_of(cell);
            if (units_left(cs, index_of(cell)) == n && same(bytes_at(cs, index_of(cell)))) best = q;
        }
        return best != HASH_NONE ? best : length;
    };
    if (n >= 8)
        return walk(text_hash(bytes, n) & ~HASH_OTHER, [&](const uint8_t* b) { return same_bytes(b, bytes, n, false); });
    // A short key is one word, read once for its hash and every comparison.
    const uint64_t run = n ? short_run(bytes, n) : 0;
    return walk(short_text_hash(run, n) & ~HASH_OTHER, [&](const uint8_t* b) {
        const uint64_t x = n ? short_run(b, n) : 0;
        return x == run || folded(x) == folded(run);
    });
}

bool hash_index_take_out(const Value& hash, uint32_t position, uint32_t count) {
    Series* index = index_of_hash(hash);
    if (!usable(index)) return index != nullptr;
    const Series* block = series_of(hash);
    bool stale = false;
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, block->tail));
    const Chains c = chains_of(index);
    for (uint32_t p = position; p < end; p++) {
        // A cell changed behind the index's back no longer has the hash it was entered with.
        stale |= p >= c.length || c.at[p].hash != entry_hash(*block_at(block, p), c.size);
        stale |= !unlink_position(c, p);
    }
    return stale;
}

namespace {

// The index rebuilt at a larger table size from the hashes its entries
// keep: a text's, the one costly to hash again, is taken as kept, and the
// other cells (whose hashes may depend on the table size) and those from
// `written` on, just written, are hashed afresh. The positions are entered
// in order, as fill_index enters them, so the index is the one a rebuild
// would make. Out of line, so that an enter that grows nothing saves no
// registers for it.
[[gnu::noinline]] void regrow_index(const Value& hash, Series* index, uint32_t size, uint32_t written) {
    const Series* block = series_of(hash);
    const uint32_t length = block->tail;
    const uint64_t needed = uint64_t{1} + hash_head_entries(size) + length;
    const auto units = static_cast<uint32_t>(needed + std::max(HASH_MIN_GROWTH, length / 2));
    GcHold hold;
    Series* old = renew_series_keeping_old(index, units);
    index->tail = units;
    const HashEntry* kept = position_entries(old);
    const uint32_t kept_length = std::min(covered(old), written);
    reset_index(index, size, length, 1);
    uint32_t* head = heads(index);
    HashEntry* at = position_entries(index);
    for (uint32_t p = 0; p < length; p++) {
        const Value& cell = *block_at(block, p);
        const bool as_kept = p < kept_length && cell.type == T_STRING && entered(kept[p]);
        enter_at_head(at, head, size, as_kept ? kept[p].hash : entry_hash(cell, size), p);
    }
    free_series(old);
}

// The table of a usable index grows once its block reached twice its size:
// true when the index was rebuilt at the size of the block's length.
bool grow_table(const Value& hash, Series* index, uint32_t written) {
    const uint32_t length = series_of(hash)->tail;
    if (uint64_t{length} < uint64_t{table_size(index)} * 2) return false;
    regrow_index(hash, index, hash_index_size(length), written);
    return true;
}

}  // namespace

bool hash_index_enter(const Value& hash, uint32_t position, uint32_t count) {
    Series* index = index_of_hash(hash);
    if (!usable(index)) return index != nullptr;
    if (grow_table(hash, index, position)) return false;
    // Positions past the cover would leave unentered ones between.
    const uint32_t length = covered(index);
    if (position > length) return true;
    const Series* block = series_of(hash);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, block->tail));
    if (position == length) {
        // An append: the new positions lay past the cover, so none is in a chain.
        if (end > position) {
            ensure_room(index, end);
            entries(index)[0].next = end;
        }
        const Chains c = chains_of(index);
        for (uint32_t p = position; p < end; p++)
            enter_at_head(c.at, c.heads, c.size, entry_hash(*block_at(block, p), c.size), p);
        return c.length != block->tail;
    }
    if (end > position) extend_cover(index, end);
    const Chains c = chains_of(index);
    bool stale = false;
    for (uint32_t p = position; p < end; p++) stale |= !link_position(c, entry_hash(*block_at(block, p), c.size), p);
    return stale || c.length != block->tail;
}
