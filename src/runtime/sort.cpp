// sort: a heap sort of a permutation of the records, made stable by the
// records' positions before sorting, then applied to the data in place.
// Records are compared by a field offset, a block of fields or a
// script function.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/large_pages.h"
#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

struct FieldSpec {
    uint32_t first, last;  // offsets in the record; last may be FIELDS_TO_END
    bool reverse;
    bool is_case;
};
constexpr uint32_t FIELDS_TO_END = UINT32_MAX;

struct SortContext;
using SortCompare = int (*)(const SortContext& c, uint32_t a, uint32_t b);

struct SortContext {
    Series* series;
    uint32_t index;    // first unit sorted
    uint32_t size;     // record size in units
    uint32_t offset;   // field offset
    uint32_t tail;     // the series' tail, which a comparator may not change
    bool reverse, is_case, all, skip_given, is_string;
    Value comparator;
    SortCompare compare;
    std::vector<FieldSpec> fields;
    Series* records[2];  // whole records handed to a function, /skip with /all
};

int sign(int64_t d) { return (d > 0) - (d < 0); }

uint32_t record_start(const SortContext& c, uint32_t r) { return c.index + r * c.size; }

// Units `first` .. `last` of two records of a byte series.
int compare_text_units(const SortContext& c, uint32_t a, uint32_t b, uint32_t first, uint32_t last, bool is_case) {
    const uint8_t* pa = bytes_at(c.series, record_start(c, a));
    const uint8_t* pb = bytes_at(c.series, record_start(c, b));
    for (uint32_t i = first; i <= last; i++) {
        const int x = is_case ? pa[i] : upper_case_table[pa[i]];
        const int y = is_case ? pb[i] : upper_case_table[pb[i]];
        if (x != y) return x - y;
    }
    return 0;
}

int compare_cell_units(const SortContext& c, uint32_t a, uint32_t b, uint32_t first, uint32_t last, bool is_case) {
    const Value* pa = block_at(c.series, record_start(c, a));
    const Value* pb = block_at(c.series, record_start(c, b));
    for (uint32_t i = first; i <= last; i++)
        if (const int d = compare_values(pa[i], pb[i], is_case)) return d;
    return 0;
}

uint32_t last_field(const SortContext& c) { return c.all ? c.size - 1 : c.offset; }

int sort_compare_text(const SortContext& c, uint32_t a, uint32_t b) {
    return compare_text_units(c, a, b, c.offset, last_field(c), c.is_case);
}

int sort_compare_cells(const SortContext& c, uint32_t a, uint32_t b) {
    return compare_cell_units(c, a, b, c.offset, last_field(c), c.is_case);
}

// Elements that are blocks, compared by their values from field `first`
// through `last` (a missing value orders first).
int compare_elements(const SortContext& c, uint32_t a, uint32_t b, uint32_t first, uint32_t last, bool is_case) {
    const Value& ea = *block_at(c.series, c.index + a);
    const Value& eb = *block_at(c.series, c.index + b);
    const Series* sa = series_of(ea);
    const Series* sb = series_of(eb);
    const uint32_t na = units_left(sa, index_of(ea));
    const uint32_t nb = units_left(sb, index_of(eb));
    for (uint64_t i = first; i <= last; i++) {
        if (i >= na || i >= nb) return i < na ? 1 : i < nb ? -1 : 0;
        const uint32_t at = static_cast<uint32_t>(i);
        if (const int d = compare_values(*block_at(sa, index_of(ea) + at), *block_at(sb, index_of(eb) + at), is_case))
            return d;
    }
    return 0;
}

int sort_compare_series(const SortContext& c, uint32_t a, uint32_t b) {
    return compare_elements(c, a, b, c.offset, c.all ? FIELDS_TO_END : c.offset, c.is_case);
}

int sort_compare_by_spec(const SortContext& c, uint32_t a, uint32_t b) {
    for (const FieldSpec& f : c.fields) {
        int d;
        if (!c.skip_given && !c.is_string) {
            d = compare_elements(c, a, b, f.first, f.last, f.is_case);
        } else {
            const uint32_t last = std::min(f.last, c.size - 1);
            d = c.is_string ? compare_text_units(c, a, b, f.first, last, f.is_case)
                            : compare_cell_units(c, a, b, f.first, last, f.is_case);
        }
        if (d) return f.reverse ? -sign(d) : d;
    }
    return 0;
}

// The unit at `offset` of record r as a value: a char! from a string.
Value unit_value(const SortContext& c, uint32_t r, uint32_t offset) {
    Value v;
    if (c.is_string) {
        set_char(v, *bytes_at(c.series, record_start(c, r) + offset));
    } else {
        v = *block_at(c.series, record_start(c, r) + offset);
    }
    return v;
}

Value whole_record(const SortContext& c, int which, uint32_t r) {
    Series* block = c.records[which];
    block->tail = 0;
    term_series(block);
    for (uint32_t i = 0; i < c.size; i++) append_value(block, unit_value(c, r, i));
    Value v;
    set_series(v, T_BLOCK, series_id(block));
    return v;
}

int sort_compare_function(const SortContext& c, uint32_t a, uint32_t b) {
    const bool whole = c.skip_given && c.all;
    const Value x = whole ? whole_record(c, 0, a) : unit_value(c, a, c.offset);
    const Value y = whole ? whole_record(c, 1, b) : unit_value(c, b, c.offset);
    const Value* argv[2] = {&x, &y};
    const Value answer =
        c.comparator.type == T_FUNCTION ? *apply_function(c.comparator, argv, 2) : *call_action(c.comparator, argv, 2);
    // The records are read by position: a comparator that changed the
    // series' length has made them meaningless.
    if (c.series->tail != c.tail) raise_error_arg(ERR_INVALID_ARG, c.comparator);
    if (answer.type == T_LOGIC) return as_logic(answer) ? -1 : 1;
    if (answer.type == T_INTEGER) return sign(as_integer(answer));
    raise_invalid_arg(answer);
}

// Equal records keep their order: the earlier one counts as smaller.
int sort_stable_compare(const SortContext& c, uint32_t a, uint32_t b) {
    int d = sign(c.compare(c, a, b));
    if (c.reverse) d = -d;
    return d ? d : (a > b) - (a < b);
}

// A max-heap sort. Sift-down walks the larger children to a leaf, then
// lifts the entry back up to its place: about half the comparisons of the
// textbook sift for the same heap order.
template <typename Entry, typename Compare>
void sift_down(std::vector<Entry>& heap, size_t root, size_t n, const Compare& compare) {
    const Entry moving = heap[root];
    size_t hole = root;
    for (size_t child; (child = 2 * hole + 1) < n; hole = child) {
        if (child + 1 < n && compare(heap[child], heap[child + 1]) < 0) child++;
        heap[hole] = heap[child];
    }
    while (hole > root) {
        const size_t parent = (hole - 1) / 2;
        if (compare(heap[parent], moving) >= 0) break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = moving;
}

template <typename Entry, typename Compare>
void heap_sort(std::vector<Entry>& heap, const Compare& compare) {
    const size_t n = heap.size();
    for (size_t start = n / 2; start-- > 0;) sift_down(heap, start, n, compare);
    for (size_t end = n; end-- > 1;) {
        std::swap(heap[0], heap[end]);
        sift_down(heap, 0, end, compare);
    }
}

// When one cell of each record decides, the entries carry a copy of it, so
// the heap does not reach into the records at every comparison.
struct KeyedEntry {
    Value key;
    uint32_t record;
};
template <typename Entry>
int by_record(const Entry& a, const Entry& b) {
    return (a.record > b.record) - (a.record < b.record);
}

// The radix sort's buffers, megabytes for a large block, on huge pages of
// their own when they are that large: their first writes take a fault per
// huge page instead of one per 4 kB page. A build that gives every area its
// own malloc keeps the heap's.
template <typename T>
struct KeyAllocator {
    using value_type = T;
    KeyAllocator() = default;
    template <typename U>
    KeyAllocator(const KeyAllocator<U>&) {}
#ifdef VANTO_POOL_BYPASS
    static bool huge(size_t) { return false; }
#else
    static bool huge(size_t n) { return n * sizeof(T) >= HUGE_PAGE; }
#endif
    static size_t mapped(size_t n) { return (n * sizeof(T) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }
    T* allocate(size_t n) {
        if (!huge(n)) return std::allocator<T>{}.allocate(n);
        void* p = map_huge_area(mapped(n));
        if (!p) throw std::bad_alloc{};
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (!huge(n))
            std::allocator<T>{}.deallocate(p, n);
        else
            unmap_huge_area(p, mapped(n));
    }
    template <typename U>
    bool operator==(const KeyAllocator<U>&) const { return true; }
};
template <typename Key>
using Keys = std::vector<Key, KeyAllocator<Key>>;

bool integer_keys(const SortContext& c, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (block_at(c.series, record_start(c, i) + c.offset)->type != T_INTEGER) return false;
    return true;
}

// A stable radix sort of n keys by the 32 bits from bit `Low` up (the upper
// half of packed entries, or the whole of a 32-bit key), a byte at a time
// from the lowest; a byte that every key shares costs no pass. `spare` has
// room for n keys; the sorted keys end in `keys` or in `spare`, which is
// returned.
template <typename Key, int Low>
Key* radix_sort_keys(Key* keys, Key* spare, size_t n) {
    std::vector<uint32_t> counts(4 * 256);
    for (size_t i = 0; i < n; i++)
        for (int b = 0; b < 4; b++) counts[b * 256 + ((keys[i] >> (Low + 8 * b)) & 0xFF)]++;
    for (int b = 0; b < 4; b++) {
        uint32_t* count = &counts[b * 256];
        const int shift = Low + 8 * b;
        if (count[(keys[0] >> shift) & 0xFF] == n) continue;
        uint32_t start = 0;
        for (int v = 0; v < 256; v++) {
            const uint32_t k = count[v];
            count[v] = start;
            start += k;
        }
        for (size_t i = 0; i < n; i++) spare[count[(keys[i] >> shift) & 0xFF]++] = keys[i];
        std::swap(keys, spare);
    }
    return keys;
}

// Integers whose cells differ in their value alone (the same flags, so the
// same new-line markers): equal ones cannot be told apart, so the values are
// sorted by themselves and written back in place. The keys and the sort's
// spare room take the cells' own data (4 bytes a key in 16 a cell), so a
// large block needs no fresh pages: key i is written once cell i is read, and
// the cells are written back from the last, each over keys already written back.
bool sort_plain_integers(const SortContext& c, uint32_t count) {
    if (c.size != 1 || c.compare != sort_compare_cells) return false;
    Value* cells = block_at(c.series, c.index);
    const uint64_t low = cell_low(cells[0]) & 0xFFFFFFFF;
    const uint64_t high = cell_high(cells[0]);
    if (cells[0].type != T_INTEGER) return false;
    for (uint32_t i = 0; i < count; i++)
        if ((cell_low(cells[i]) & 0xFFFFFFFF) != low || cell_high(cells[i]) != high) return false;
    uint8_t* room = reinterpret_cast<uint8_t*>(cells);
    for (uint32_t i = 0; i < count; i++) {
        // Made unsigned, so that the order of the keys is the order of the values; inverted for /reverse.
        uint32_t key = static_cast<uint32_t>(as_integer(cells[i])) ^ 0x80000000u;
        if (c.reverse) key = ~key;
        std::memcpy(room + size_t{i} * 4, &key, 4);
    }
    auto* keys = reinterpret_cast<uint32_t*>(room);
    const uint32_t* sorted = radix_sort_keys<uint32_t, 0>(keys, keys + count, count);
    if (sorted != keys) std::memmove(keys, sorted, size_t{count} * 4);
    for (uint32_t i = count; i-- > 0;) {
        uint32_t key;
        std::memcpy(&key, room + size_t{i} * 4, 4);
        if (c.reverse) key = ~key;
        store_cell(cells[i], low | uint64_t{key ^ 0x80000000u} << 32, high);
    }
    return true;
}

// Texts compared as compare_bytes does: folded bytes, then length. The first
// eight folded bytes, big-endian and padded with zeros, order two texts
// whenever they differ (a shorter text's padding sorts below any byte that
// tells it apart), so most comparisons never reach the texts.
struct TextKey {
    uint64_t prefix;
    const uint8_t* text;
    uint32_t length;
    uint32_t record;
};

bool byte_compared(uint8_t type) {
    return type == T_STRING || type == T_ISSUE || type == T_FILE || type == T_EMAIL || type == T_URL || type == T_TAG;
}

bool text_keys(const SortContext& c, uint32_t count) {
    const uint8_t type = block_at(c.series, record_start(c, 0) + c.offset)->type;
    if (!byte_compared(type)) return false;
    for (uint32_t i = 1; i < count; i++)
        if (block_at(c.series, record_start(c, i) + c.offset)->type != type) return false;
    return true;
}

TextKey text_key(const Value& v, uint32_t record, bool is_case) {
    const Series* s = series_of(v);
    const uint32_t length = units_left(s, index_of(v));
    const uint8_t* text = length ? bytes_at(s, index_of(v)) : nullptr;
    uint64_t prefix = 0;
    for (uint32_t i = 0; i < 8; i++) {
        const uint8_t b = i < length ? (is_case ? text[i] : upper_case_table[text[i]]) : 0;
        prefix = prefix << 8 | b;
    }
    return {prefix, text, length, record};
}

int compare_text_keys(const TextKey& a, const TextKey& b, bool is_case) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const uint32_t n = std::min(a.length, b.length);
    for (uint32_t i = std::min(n, 8u); i < n; i++) {
        const int x = is_case ? a.text[i] : upper_case_table[a.text[i]];
        const int y = is_case ? b.text[i] : upper_case_table[b.text[i]];
        if (x != y) return x - y;
    }
    return (a.length > b.length) - (a.length < b.length);
}

// With the record as the last word no two keys tie, so an unstable sort
// gives the stable order.
std::vector<uint32_t> sorted_texts(const SortContext& c, uint32_t count) {
    std::vector<TextKey> keys(count);
    for (uint32_t i = 0; i < count; i++) keys[i] = text_key(*block_at(c.series, record_start(c, i) + c.offset), i, c.is_case);
    std::sort(keys.begin(), keys.end(), [&](const TextKey& a, const TextKey& b) {
        const int d = compare_text_keys(a, b, c.is_case);
        return d ? (c.reverse ? d > 0 : d < 0) : a.record < b.record;
    });
    std::vector<uint32_t> perm(count);
    for (uint32_t i = 0; i < count; i++) perm[i] = keys[i].record;
    return perm;
}

std::vector<uint32_t> sorted_permutation(const SortContext& c, uint32_t count) {
    const bool one_cell = c.compare == sort_compare_cells && last_field(c) == c.offset;
    if (one_cell && integer_keys(c, count)) {
        // Integer keys, the common case: packed into one word, key (made
        // unsigned, inverted for /reverse) above the record's index, and
        // sorted stably by the key, they keep the stable heap sort's order.
        Keys<uint64_t> keys(count);
        for (uint32_t i = 0; i < count; i++) {
            const int32_t value = as_integer(*block_at(c.series, record_start(c, i) + c.offset));
            uint32_t key = static_cast<uint32_t>(value) ^ 0x80000000u;
            if (c.reverse) key = ~key;
            keys[i] = uint64_t{key} << 32 | i;
        }
        const uint64_t* sorted;
        {
            Keys<uint64_t> spare(count);
            sorted = radix_sort_keys<uint64_t, 32>(keys.data(), spare.data(), count);
            if (sorted != keys.data()) std::memcpy(keys.data(), sorted, size_t{count} * 8);
        }
        std::vector<uint32_t> perm(count);  // made once the sort's own buffer is gone
        for (uint32_t i = 0; i < count; i++) perm[i] = static_cast<uint32_t>(keys[i]);
        return perm;
    }
    if (one_cell && text_keys(c, count)) return sorted_texts(c, count);
    std::vector<uint32_t> perm(count);
    if (one_cell) {
        std::vector<KeyedEntry> heap(count);
        for (uint32_t i = 0; i < count; i++) heap[i] = {*block_at(c.series, record_start(c, i) + c.offset), i};
        heap_sort(heap, [&](const KeyedEntry& a, const KeyedEntry& b) {
            const int d = sign(compare_values(a.key, b.key, c.is_case));
            return d ? (c.reverse ? -d : d) : by_record(a, b);
        });
        for (uint32_t i = 0; i < count; i++) perm[i] = heap[i].record;
        return perm;
    }
    for (uint32_t i = 0; i < count; i++) perm[i] = i;
    heap_sort(perm, [&](uint32_t a, uint32_t b) { return sort_stable_compare(c, a, b); });
    return perm;
}

// Position p receives record perm[p]; each record moves once, along the
// cycles of the permutation. `Fixed` is the record size in bytes when it is
// known here (one cell), so that a move is a plain copy instead of a call.
template <size_t Fixed>
void follow_cycles(const SortContext& c, std::vector<uint32_t>& perm, size_t bytes) {
    if (Fixed) bytes = Fixed;
    std::vector<uint8_t> saved(bytes);
    auto record = [&](uint32_t r) { return unit_at(c.series, record_start(c, r)); };
    for (uint32_t p = 0; p < perm.size(); p++) {
        if (perm[p] == p) continue;
        std::memcpy(saved.data(), record(p), bytes);
        uint32_t j = p;
        for (;;) {
            const uint32_t from = perm[j];
            perm[j] = j;
            if (from == p) {
                std::memcpy(record(j), saved.data(), bytes);
                break;
            }
            std::memcpy(record(j), record(from), bytes);
            j = from;
        }
    }
}

void apply_permutation(const SortContext& c, std::vector<uint32_t>& perm) {
    const size_t bytes = size_t{c.size} * c.series->width;
    if (bytes == sizeof(Value)) {
        follow_cycles<sizeof(Value)>(c, perm, bytes);
    } else {
        follow_cycles<0>(c, perm, bytes);
    }
}

bool word_is(const Value& v, const char* name) {
    return v.type == T_WORD && symbol_is(word_symbol(v), name);
}

// The fields a /compare block names, in comparison order.
void sort_compare_spec(SortContext& c, const Value& spec) {
    bool reverse = false;
    bool is_case = c.is_case;
    bool range = false;
    uint32_t previous = 0;  // the last field number given
    const Series* s = series_of(spec);
    for (uint32_t i = index_of(spec); i < s->tail; i++) {
        const Value& item = *block_at(s, i);
        if (item.type == T_INTEGER && as_integer(item) > 0) {
            const auto n = static_cast<uint32_t>(as_integer(item));
            if (c.skip_given && n > c.size) raise_error(ERR_PAST_END);
            if (c.is_string && !c.skip_given && n > 1) raise_error(ERR_PAST_END);
            if (!range) {
                c.fields.push_back({n - 1, n - 1, reverse, is_case});
            } else if (n > previous) {
                c.fields.push_back({previous, n - 1, reverse, is_case});
            }
            range = false;
            previous = n;
        } else if (word_is(item, "reverse") || word_is(item, "forward")) {
            reverse = word_is(item, "reverse");
        } else if (word_is(item, "case") || word_is(item, "no-case")) {
            is_case = word_is(item, "case");
        } else if (word_is(item, "to") && !range) {
            range = true;
        } else if (word_is(item, "all")) {
            c.fields.push_back({previous ? previous - 1 : 0, FIELDS_TO_END, reverse, is_case});
        } else {
            raise_invalid_arg(item);
        }
    }
    for (FieldSpec& f : c.fields) f.reverse = f.reverse != c.reverse;
    c.reverse = false;
}

uint32_t args_before_refinement(const Value& function) {
    const Series* words = frame_words(func_frame(function));
    uint32_t n = 0;
    while (n < words->tail && block_at(words, n)->type != T_REFINEMENT) n++;
    return n;
}

// Integer comparators without /skip compare the values of block elements.
void check_elements(const SortContext& c, uint32_t count, uint32_t min_length) {
    if (c.is_string) raise_invalid_arg(c.comparator);
    for (uint32_t i = 0; i < count; i++) {
        const Value& e = *block_at(c.series, c.index + i);
        if (!is_block_type(e.type) || e.type == T_LIST) raise_invalid_arg(e);
        if (series_length(e) < min_length) raise_error_arg(ERR_PAST_END, e);
    }
}

void choose_comparison(SortContext& c, uint32_t count) {
    const Value& cmp = c.comparator;
    c.compare = c.is_string ? sort_compare_text : sort_compare_cells;
    if (cmp.type == T_NONE) return;
    if (cmp.type == T_INTEGER) {
        if (as_integer(cmp) < 1) raise_invalid_arg(cmp);
        c.offset = static_cast<uint32_t>(as_integer(cmp) - 1);
        if (c.skip_given) {
            if (c.offset >= c.size) raise_invalid_arg(cmp);
            return;
        }
        check_elements(c, count, c.offset + 1);
        c.compare = sort_compare_series;
    } else if (cmp.type == T_BLOCK) {
        sort_compare_spec(c, cmp);
        if (!c.skip_given && !c.is_string) check_elements(c, count, 0);
        c.compare = sort_compare_by_spec;
    } else if (cmp.type == T_FUNCTION || cmp.type == T_ACTION || cmp.type == T_OP) {
        if (args_before_refinement(cmp) != 2) raise_invalid_arg(cmp);
        c.compare = sort_compare_function;
    } else {
        raise_invalid_arg(cmp);
    }
}

}  // namespace

Value* series_sort(Value* args) {
    Value& series = args[0];
    SortContext c{};
    c.series = series_of(series);
    if (index_of(series) > c.series->tail) set_index(series, c.series->tail);
    c.index = index_of(series);
    uint32_t length = c.series->tail - c.index;
    if (is_truthy(args[6])) {
        if (as_integer(args[7]) < 0) raise_invalid_arg(args[7]);
        if (static_cast<uint32_t>(as_integer(args[7])) > length) raise_error_arg(ERR_PAST_END, args[7]);
        length = static_cast<uint32_t>(as_integer(args[7]));
    }
    if (length < 2) return &series;

    c.is_case = is_truthy(args[1]);
    c.skip_given = is_truthy(args[2]);
    c.size = 1;
    if (c.skip_given) {
        if (as_integer(args[3]) < 1 || length % static_cast<uint32_t>(as_integer(args[3])) != 0)
            raise_invalid_arg(args[3]);
        c.size = static_cast<uint32_t>(as_integer(args[3]));
    }
    c.all = is_truthy(args[8]) && c.skip_given;
    c.reverse = is_truthy(args[9]);
    c.is_string = is_string_type(series.type);
    c.tail = c.series->tail;
    set_none(c.comparator);
    if (is_truthy(args[4])) c.comparator = args[5];
    const uint32_t count = length / c.size;
    choose_comparison(c, count);

    const uint32_t depth = protect_depth();
    if (c.compare == sort_compare_function && c.all) {
        for (Series*& r : c.records) {
            r = make_block(nullptr, 0);
            save_series(r);
        }
    }
    if (!sort_plain_integers(c, count)) {
        std::vector<uint32_t> perm = sorted_permutation(c, count);
        apply_permutation(c, perm);
    }
    stamp_series(c.series);
    restore_protect_depth(depth);
    return &series;
}
