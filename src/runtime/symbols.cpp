// The symbol table and its hash slots. Only canonical symbols are entered in
// the slots; case variants hang off their canonical symbol in a chain.
#include "runtime/symbols.h"

#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

Series* symbol_table;
Series* bind_table;
Series* symbol_slots;
uint32_t symbol_count;
SymbolRange op_symbol_range;

namespace {

constexpr uint32_t slot_primes[] = {1021,  2039,   4093,   8191,   16381, 32749,
                                    65521, 131071, 262139, 524287, 999983};
constexpr uint32_t TABLE_GROWTH = 256;
constexpr const char* operator_words[] = {"+",  "-",  "*",  "/",  "//", "**", "and", "or", "xor", "=?",
                                          "=",  "==", "<>", "!=", "<",  ">",  "<=",  ">=", "!=="};

uint32_t prime_index;

bool is_prime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; uint64_t{d} * d <= n; d++)
        if (n % d == 0) return false;
    return true;
}

// Past the end of the list the table keeps doubling, to the next prime above.
uint32_t next_prime(uint32_t current) {
    if (prime_index + 1 < std::size(slot_primes)) return slot_primes[prime_index + 1];
    if (current > (UINT32_MAX >> 3)) raise_error(ERR_NO_MEMORY);
    uint32_t n = current * 2 + 1;
    while (!is_prime(n)) n += 2;
    return n;
}

Value* entry(uint32_t symbol) { return block_at(symbol_table, symbol); }
uint32_t* slots() { return reinterpret_cast<uint32_t*>(symbol_slots->data); }

// Up to eight bytes as one number, loaded without reading past them; the
// loads overlap for lengths that are not 1, 2, 4 or 8.
uint64_t load_short(const uint8_t* p, uint32_t n) {
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return uint64_t{first} << 32 | last;
    }
    if (n == 0) return 0;
    return uint64_t{p[0]} << 16 | uint64_t{p[n / 2]} << 8 | p[n - 1];
}

uint64_t load_8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Spellings are short: eight bytes at a time beats a call of memcmp.
bool same_bytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    if (n <= 8) return load_short(a, n) == load_short(b, n);
    for (uint32_t i = 0; i + 8 < n; i += 8)
        if (load_8(a + i) != load_8(b + i)) return false;
    return load_8(a + n - 8) == load_8(b + n - 8);
}

// Eight bytes at a time, for interning is on the path of every scanned word.
// Setting bit 5 of every byte maps each letter pair that the case table folds
// onto one value, so case variants hash alike; the few other bytes it merges
// ("@" and "`", "[" and "{") only cost a probe, as names are compared exactly.
inline uint32_t fold_hash(const uint8_t* bytes, uint32_t length) {
    constexpr uint64_t FOLD = 0x2020202020202020ull;
    constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    uint64_t h = (length + 1) * MULTIPLIER;
    if (length <= 8) {
        h = (h ^ (load_short(bytes, length) | FOLD)) * MULTIPLIER;
    } else {
        for (uint32_t i = 0; i + 8 < length; i += 8) {
            h = (h ^ (load_8(bytes + i) | FOLD)) * MULTIPLIER;
            h ^= h >> 29;
        }
        h = (h ^ (load_8(bytes + length - 8) | FOLD)) * MULTIPLIER;
    }
    h ^= h >> 32;
    return static_cast<uint32_t>(h) & 0xFFFFFF;
}

struct Probe {
    uint32_t slot, step;
};
Probe probe_of_hash(uint32_t h, uint32_t size) {
    uint32_t step = (h & 0xFFFF) % size;
    if (step == 0) step = 1;
    return Probe{(h & 0xFFFF00) % size, step};
}
Probe first_probe(const uint8_t* bytes, uint32_t length, uint32_t size) {
    return probe_of_hash(fold_hash(bytes, length), size);
}
void advance(Probe& p, uint32_t size) {
    p.slot += p.step;
    if (p.slot >= size) p.slot -= size;
}

// Places every entered symbol again in a table of the next prime size, or of
// a later one when `entries` would fill more than half of it; the new data
// replaces the old under the same header.
void grow_slots(uint64_t entries) {
    GcHold hold;
    uint32_t size = next_prime(symbol_slots->tail);
    while (entries * 2 > size) {
        if (prime_index + 1 < std::size(slot_primes)) prime_index++;
        size = next_prime(size);
    }
    Series* fresh = make_series(size, 4);
    clear_series(fresh);
    fresh->tail = size;
    const uint32_t* old = slots();
    auto* placed = reinterpret_cast<uint32_t*>(fresh->data);
    for (uint32_t i = 0; i < symbol_slots->tail; i++) {
        if (!old[i]) continue;
        const Series* name = symbol_name(old[i]);
        Probe p = first_probe(name->data, name->tail, size);
        while (placed[p.slot]) advance(p, size);
        placed[p.slot] = old[i];
    }
    const Series held = *symbol_slots;
    symbol_slots->tail = fresh->tail;
    symbol_slots->rest = fresh->rest;
    symbol_slots->data = fresh->data;
    fresh->tail = held.tail;
    fresh->rest = held.rest;
    fresh->data = held.data;
    free_series(fresh);
    if (prime_index + 1 < std::size(slot_primes)) prime_index++;
}

// Keeps room for one more entry and its end cell without a reallocation by append.
void reserve_entry(Series* table) {
    if (uint64_t{table->tail + 2} * sizeof(Value) >= table->rest) extend_series(table, TABLE_GROWTH);
}

// A kept spelling (NUL-terminated, never freed, never written) is the new
// name's data itself; any other is copied.
uint32_t add_entry(const uint8_t* bytes, uint32_t length, uint32_t canonical, bool kept) {
    reserve_entry(symbol_table);
    reserve_entry(bind_table);
    const uint32_t symbol = symbol_table->tail;
    Series* name = kept ? make_foreign_bytes(const_cast<uint8_t*>(bytes), length) : make_bytes(bytes, length);
    Value cell;
    set_symbol_entry(cell, canonical ? canonical : symbol, 0, series_id(name));
    append_value(symbol_table, cell);
    Value none_bound;
    set_integer(none_bound, -1);
    append_value(bind_table, none_bound);
    return symbol;
}

}  // namespace

uint32_t hash_symbol_name(const uint8_t* bytes, uint32_t length) { return fold_hash(bytes, length); }

void init_symbol_table() {
    static bool done = false;
    if (done) return;
    done = true;
    GcHold hold;
    symbol_slots = make_series(slot_primes[0], 4);
    clear_series(symbol_slots);
    symbol_slots->tail = slot_primes[0];
    prime_index = 0;
    symbol_count = 0;
    symbol_table = make_series(128, sizeof(Value));
    bind_table = make_series(128, sizeof(Value));
    Value none;
    set_none(none);
    append_value(symbol_table, none);
    append_value(bind_table, none);
    root_block_value(symbol_table);
    root_block_value(bind_table);
    // The slots hold numbers, not cells; the collector keeps a block kind of width 4 without reading it.
    root_block_value(symbol_slots);

    op_symbol_range.first = intern_symbol(operator_words[0]);
    op_symbol_range.last = op_symbol_range.first;
    for (const char* w : operator_words) op_symbol_range.last = intern_symbol(w);
}

int compare_symbol_name(const Series* name, const uint8_t* bytes, uint32_t length) {
    if (name->tail != length) return 0;
    const uint8_t* s = name->data;
    if (same_bytes(s, bytes, length)) return 2;
    for (uint32_t i = 0; i < length; i++)
        if (lower_case_table[s[i]] != lower_case_table[bytes[i]]) return 0;
    return 1;
}

namespace {

// The slow ends of interning, kept out of the lookup that most calls are.
[[gnu::noinline]] uint32_t add_canonical(const uint8_t* bytes, uint32_t length, uint32_t slot, bool kept) {
    GcHold hold;
    const uint32_t symbol = add_entry(bytes, length, 0, kept);
    slots()[slot] = symbol;
    symbol_count++;
    return symbol;
}

// A spelling equal but for case to `found`: its own symbol in found's chain.
[[gnu::noinline]] uint32_t find_or_add_variant(uint32_t found, const uint8_t* bytes, uint32_t length, bool kept) {
    GcHold hold;
    uint32_t last = found;
    for (uint32_t v = symbol_next_variant(*entry(found)); v; v = symbol_next_variant(*entry(v))) {
        if (compare_symbol_name(symbol_name(v), bytes, length) == 2) return v;
        last = v;
    }
    const uint32_t canonical = symbol_canonical(*entry(found));
    if (is_op_symbol(canonical)) op_symbol_range.variants = true;
    const uint32_t variant = add_entry(bytes, length, canonical, kept);
    set_symbol_next_variant(*entry(last), variant);
    return variant;
}

inline uint32_t intern_hashed(const uint8_t* bytes, uint32_t length, uint32_t hash, bool kept) {
    if (uint64_t{symbol_count} * 2 > symbol_slots->tail) grow_slots(symbol_count);

    const uint32_t size = symbol_slots->tail;
    Probe p = probe_of_hash(hash, size);
    for (;;) {
        const uint32_t found = slots()[p.slot];
        if (found == 0) return add_canonical(bytes, length, p.slot, kept);
        const Series* spelling = symbol_name(found);
        if (spelling->tail == length) {
            if (same_bytes(spelling->data, bytes, length)) return found;
            if (compare_symbol_name(spelling, bytes, length) == 1)
                return find_or_add_variant(found, bytes, length, kept);
        }
        advance(p, size);
    }
}

}  // namespace

uint32_t intern_symbol(const char* name, uint32_t length) {
    if (length == 0) length = static_cast<uint32_t>(std::strlen(name));
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    return intern_hashed(bytes, length, fold_hash(bytes, length), false);
}

uint32_t intern_kept_symbol(const uint8_t* bytes, uint32_t length, uint32_t hash) {
    return intern_hashed(bytes, length, hash, true);
}

void reserve_symbols(uint32_t n) {
    if ((uint64_t{symbol_count} + n) * 2 > symbol_slots->tail) grow_slots(uint64_t{symbol_count} + n);
    // add_entry's own test keeps a cell past the end cell free.
    reserve_room(symbol_table, n + 2);
    reserve_room(bind_table, n + 2);
}

uint32_t make_symbol_alias(uint32_t symbol, const char* name, uint32_t length) {
    const uint32_t alias = intern_symbol(name, length);
    const uint32_t target = canonical_symbol(symbol);
    if (alias == target || canonical_symbol(alias) != alias || as_integer(*block_at(bind_table, alias)) >= 0)
        return 0;
    uint32_t last = target;
    while (symbol_next_variant(*entry(last))) last = symbol_next_variant(*entry(last));
    set_symbol_next_variant(*entry(last), alias);
    if (is_op_symbol(target)) op_symbol_range.variants = true;
    // The alias brings its own case variants along: they must compare equal to the target too.
    for (uint32_t v = alias; v; v = symbol_next_variant(*entry(v))) set_symbol_canonical(*entry(v), target);
    return alias;
}

uint32_t last_symbol_number() { return symbol_table->tail - 1; }

bool symbol_is(uint32_t symbol, const char* name) { return canonical_symbol(symbol) == canonical_symbol(intern_symbol(name)); }

Series* symbol_name(uint32_t symbol) { return series_at(symbol_name_id(*entry(symbol))); }

void make_word_cell(Value& v, uint32_t symbol) { set_unbound_word(v, T_WORD, symbol); }

void make_frame_word(Value& v, const Value& word) {
    set_frame_entry(v, T_WORD, word_symbol(word), 0, canonical_symbol(word_symbol(word)));
}

void append_word(Series* block, uint32_t symbol) {
    Value w;
    make_word_cell(w, symbol);
    append_value(block, w);
}

uint32_t find_u32(const uint32_t* list, uint32_t n) {
    for (uint32_t i = 0; list[i]; i++)
        if (list[i] == n) return i + 1;
    return 0;
}

int32_t find_word_in_symbols(const uint32_t* list, const Value& word, int32_t start, int32_t limit,
                             int32_t fallback) {
    constexpr int32_t MAX_ITEMS = 9999;
    const uint32_t c = canonical_symbol(word_symbol(word));
    if (limit == 0) {
        for (int32_t i = 1; i <= MAX_ITEMS && list[i]; i++)
            if (canonical_symbol(list[i]) == c) return i - 1;
        return -1;
    }
    for (int32_t i = start; i <= limit && list[i]; i++)
        if (canonical_symbol(list[i]) == c) return i - start;
    return limit == MAX_ITEMS ? -1 : fallback;
}

bool is_symbol_at(const uint32_t* list, const Value& word, uint32_t i) {
    return canonical_symbol(list[i]) == canonical_symbol(word_symbol(word));
}
