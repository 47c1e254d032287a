#include "runtime/natives/series.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/series_edit.h"
#include "runtime/series_key.h"
#include "runtime/symbols.h"
#include "runtime/types/series_actions.h"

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

// A list walks its nodes; the result stands at the best node (word 2 is the node).
Value* list_min_max(Value& list, uint32_t step, bool maximum, bool is_case) {
    const std::vector<uint32_t> nodes = list_nodes_in_order(list);
    if (nodes.empty()) return none_value;
    const Series* cells = series_of(list);
    uint32_t best = nodes[0];
    for (uint64_t i = step; i < nodes.size(); i += step) {
        const int d = compare_values(*block_at(cells, nodes[i] - 2), *block_at(cells, best - 2), is_case);
        if (maximum ? d > 0 : d < 0) best = nodes[i];
    }
    set_index(list, best);
    return &list;
}

Value* min_max_native(Value* args, bool maximum) {
    const int32_t k = is_truthy(args[1]) ? as_integer(args[2]) : 1;
    return series_min_max(args[0], k, maximum, is_truthy(args[3]));
}

constexpr uint32_t PREPARED_SEARCH_TEXT = 4096;

// The occurrences of a string! in a short text (a field, a line): each
// position tested in one pass, as find finds them one after another.
void short_text_occurrences(const Series* s, uint32_t from, const Value& search, uint32_t length, bool is_case,
                            std::vector<uint32_t>& found) {
    const Series* k = series_of(search);
    const uint32_t n = units_left(k, index_of(search));
    if (n == 0 || s->tail - from < n) return;
    const uint8_t* key = bytes_at(k, index_of(search));
    const uint8_t* text = s->data;
    const uint8_t first = is_case ? key[0] : upper_case_table[key[0]];
    const uint32_t last = s->tail - n;
    for (uint32_t p = from; p <= last;) {
        const uint8_t c = is_case ? text[p] : upper_case_table[text[p]];
        bool match = c == first;
        for (uint32_t i = 1; match && i < n; i++)
            match = is_case ? text[p + i] == key[i] : upper_case_table[text[p + i]] == upper_case_table[key[i]];
        if (!match) {
            p++;
            continue;
        }
        found.push_back(p);
        p += std::min(length, s->tail - p);
    }
}

// Where each occurrence starts, searched as find searches, each search
// `length` units past the last occurrence.
void occurrences(const Value& target, const Value& search, uint32_t length, bool is_case,
                 std::vector<uint32_t>& found) {
    const Series* s = series_of(target);
    const bool text = is_string_type(target.type);
    if (text && search.type == T_STRING && s->width == 1 && series_of(search)->width == 1) {
        const uint32_t from = std::min(index_of(target), s->tail);
        if (s->tail - from < PREPARED_SEARCH_TEXT) return short_text_occurrences(s, from, search, length, is_case, found);
    }
    SeriesKey key;
    if (!(text && search.type == T_BITSET)) make_key(key, target.type, series_id_of(target), search, false, nullptr);
    SearchOptions o{};
    o.is_case = is_case;
    o.skip = 1;
    // An exact search of a long text is prepared once: a search from each
    // occurrence through the C library's costs more to set up than the text
    // between. A short text (a field, a line) is not worth the preparing.
    const uint32_t from = std::min(index_of(target), s->tail);
    const bool exact = text && is_case && search.type != T_BITSET && key.length > 0 && s->tail - from >= PREPARED_SEARCH_TEXT;
    std::optional<std::boyer_moore_searcher<const uint8_t*>> exact_search;
    if (exact) exact_search.emplace(key.bytes, key.bytes + key.length);
    const uint8_t* data = s->data;
    for (uint32_t p = from; p < s->tail;) {
        uint32_t at;
        if (exact) {
            const uint8_t* hit = (*exact_search)(data + p, data + s->tail).first;
            at = hit == data + s->tail ? NOT_FOUND : static_cast<uint32_t>(hit - data);
        } else {
            at = !text                     ? find_in_block(s, p, s->tail, key.cells, key.length, o)
                 : search.type == T_BITSET ? find_in_bitset(s, p, s->tail, search)
                                           : find_text(s, p, s->tail, key.bytes, key.length, o);
        }
        if (at == NOT_FOUND) break;
        found.push_back(at);
        p = at + std::min(length, s->tail - at);
    }
}

}  // namespace

Value* native_replace_every(Value* args, Cursor&) {
    Value& target = args[0];
    const uint32_t length = static_cast<uint32_t>(std::max(as_integer(args[2]), 1));
    // The occurrences of one call, kept from call to call so that a short
    // text's replacement allocates nothing for them.
    static std::vector<uint32_t> found;
    found.clear();
    occurrences(target, args[1], length, is_truthy(args[4]), found);
    if (found.empty()) return &target;

    Series* s = series_of(target);
    SeriesKey key;
    make_key(key, target.type, series_id_of(target), args[3], false, nullptr);
    const void* units = is_string_type(target.type) ? static_cast<const void*>(key.bytes) : key.cells;
    const uint32_t n = key.length;
    const uint32_t w = s->width;
    const uint32_t old_tail = s->tail;
    const auto removed = [&](size_t i) { return std::min(length, old_tail - found[i]); };
    int64_t new_tail = old_tail;
    for (size_t i = 0; i < found.size(); i++) new_tail += int64_t{n} - removed(i);
    if (new_tail > INT32_MAX) raise_error(ERR_NO_MEMORY);

    // Each run between occurrences moves once: from the end when the series
    // grows, from the first occurrence when it shrinks.
    if (new_tail > old_tail) {
        expand_series(s, old_tail, new_tail - old_tail);
        uint8_t* d = s->data;
        size_t src_end = old_tail;
        size_t dst_end = static_cast<size_t>(new_tail);
        for (size_t i = found.size(); i-- > 0;) {
            const size_t run = found[i] + removed(i);
            dst_end -= src_end - run;
            std::memmove(d + dst_end * w, d + run * w, (src_end - run) * w);
            dst_end -= n;
            if (n) std::memcpy(d + dst_end * w, units, size_t{n} * w);
            src_end = found[i];
        }
    } else {
        uint8_t* d = s->data;
        size_t dst = found[0];
        for (size_t i = 0; i < found.size(); i++) {
            if (n) std::memcpy(d + dst * w, units, size_t{n} * w);
            dst += n;
            const size_t run = found[i] + removed(i);
            const size_t run_end = i + 1 < found.size() ? found[i + 1] : old_tail;
            std::memmove(d + dst * w, d + run * w, (run_end - run) * w);
            dst += run_end - run;
        }
        if (new_tail < old_tail) remove_series(s, static_cast<uint32_t>(new_tail), old_tail - static_cast<uint32_t>(new_tail));
    }
    // The runs were moved by hand: a replacement of the same length changes
    // no tail, so the change stamp is bumped here.
    stamp_series(s);
    term_series(s);
    return &target;
}

Value* series_min_max(Value& v, int32_t k, bool maximum, bool is_case) {
    if (v.type == T_BITSET) raise_invalid_arg(v);
    const uint32_t step = k < 1 ? 1 : static_cast<uint32_t>(k);
    if (v.type == T_LIST) return list_min_max(v, step, maximum, is_case);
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
