// find and select: text search (exact, folded, with wildcards), block search
// (values, records, datatype keys), and the bitset search of a string.
#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTO_WIDE_SEARCH 1
#endif

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/memory.h"
#include "runtime/series_edit.h"
#include "runtime/series_key.h"
#include "runtime/symbols.h"

namespace {

inline bool same_char(uint8_t a, uint8_t b, bool is_case) {
    return a == b || (!is_case && upper_case_table[a] == upper_case_table[b]);
}

// Calls try_at(p) for each candidate p of start .. last at multiples of the
// record size, in search order, until it answers true; the candidate, or NOT_FOUND.
template <typename Try>
uint32_t each_candidate(uint32_t start, uint32_t last, const SearchOptions& o, Try try_at) {
    if (last < start) return NOT_FOUND;
    const uint64_t k = o.skip ? o.skip : 1;
    if (o.reverse) {
        for (int64_t p = start + (last - start) / k * k; p >= start; p -= static_cast<int64_t>(k)) {
            if (try_at(static_cast<uint32_t>(p))) return static_cast<uint32_t>(p);
            if (o.match_only) break;
        }
    } else {
        for (uint64_t p = start; p <= last; p += k) {
            if (try_at(static_cast<uint32_t>(p))) return static_cast<uint32_t>(p);
            if (o.match_only) break;
        }
    }
    return NOT_FOUND;
}

// A segment of a pattern (no any-run character) matches the text at p.
bool segment_at(const uint8_t* text, uint32_t p, const uint8_t* seg, uint32_t n, const Wildcards& w, bool is_case) {
    for (uint32_t i = 0; i < n; i++)
        if (seg[i] != w.one && !same_char(seg[i], text[p + i], is_case)) return false;
    return true;
}

bool is_type_key(const Value& key) { return key.type == T_DATATYPE && datatype_of(key) < T_MAX; }

bool type_key_matches(const Value& key, const Value& cell) {
    const uint8_t t = datatype_of(key);
    if (is_pseudo_type(t)) return type_matches(cell.type, t);
    return cell.type == t || (cell.type == T_DATATYPE && datatype_of(cell) == t);
}

bool is_number(uint8_t t) { return t == T_INTEGER || t == T_DECIMAL; }

// The bitset's bit for c, from the bitset's index; codes past its bits are clear.
bool bit_is_set(const Value& bitset, uint8_t c) {
    const Series* b = series_of(bitset);
    const uint32_t byte = index_of(bitset) + (c >> 3);
    return byte < b->tail && (*bytes_at(b, byte) >> (c & 7) & 1);
}

Value* at_position(Value& series, uint32_t p) {
    set_index(series, p);
    return &series;
}

Value* find_bitset(Value& series, const Value& bitset, uint32_t start, uint32_t end, bool reverse) {
    const Series* s = series_of(series);
    if (reverse) {
        for (uint32_t p = index_of(series); p-- > 0;)
            if (bit_is_set(bitset, *bytes_at(s, p))) return at_position(series, p);
        return none_value;
    }
    const uint32_t found = find_in_bitset(s, start, end, bitset);
    return found == NOT_FOUND ? none_value : at_position(series, found);
}

// The k units after a match: one unit for k = 1, else a new series of k - 1.
Value* select_after(const Value& series, uint32_t after, uint32_t k) {
    const Series* s = series_of(series);
    const uint32_t want = k > 1 ? k - 1 : 1;
    if (after >= s->tail || s->tail - after < want) return none_value;
    if (is_string_type(series.type)) {
        if (k == 1) {
            set_char(*char_result, *bytes_at(s, after));
            return char_result;
        }
        set_series(*result_value, T_STRING, series_id(make_bytes(bytes_at(s, after), want)));
        return result_value;
    }
    if (k == 1) {
        *result_value = *block_at(s, after);
        return result_value;
    }
    set_series(*result_value, T_BLOCK, series_id(copy_block(s, after, want, false)));
    return result_value;
}

// The bytes that fold to the same upper case as each byte: most are alone
// (searched exactly), letters come in pairs (found by two byte searches).
struct FoldClass {
    uint8_t count;
    uint8_t bytes[2];
};

const std::array<FoldClass, 256>& fold_classes() {
    static const std::array<FoldClass, 256> classes = [] {
        std::array<FoldClass, 256> t{};
        for (int b = 0; b < 256; b++)
            for (int c = 0; c < 256; c++)
                if (upper_case_table[c] == upper_case_table[b] && t[b].count++ < 2)
                    t[b].bytes[t[b].count - 1] = static_cast<uint8_t>(c);
        return t;
    }();
    return classes;
}

// The key's bytes after the first match text[p ..] but for the case of letters.
inline bool rest_matches(const uint8_t* text, uint32_t p, const uint8_t* key, uint32_t n) {
    for (uint32_t i = 1; i < n; i++)
        if (upper_case_table[text[p + i]] != upper_case_table[key[i]]) return false;
    return true;
}

#ifdef VANTO_WIDE_SEARCH
// A byte's fold class as one compare: the bytes x with x | bit == byte,
// where bit is 0 (a byte alone) or the one bit in which a letter's two cases
// differ; bit is NO_PAIR for a class no such compare finds. `starts` marks
// the bytes that begin a key the 32-byte search takes: letters, when the
// processor has 32-byte compares (a key that begins with a letter has
// letters, so it never takes memmem).
struct FoldPair {
    uint8_t byte;
    uint8_t bit;
    bool starts;
};
constexpr uint8_t NO_PAIR = 0xFF;

// Made at start-up from the case table by the classes' rule, in two passes
// over it rather than their 256 x 256.
const std::array<FoldPair, 256> fold_pairs = [] {
    __builtin_cpu_init();
    const bool wide_compares = __builtin_cpu_supports("avx2") != 0;
    std::array<uint8_t, 256> count{}, one{}, other{};
    for (int c = 0; c < 256; c++) {
        const uint8_t u = upper_case_table[c];
        (count[u] == 0 ? one[u] : other[u]) = static_cast<uint8_t>(c);
        if (count[u] < 3) count[u]++;
    }
    std::array<FoldPair, 256> t{};
    for (int b = 0; b < 256; b++) {
        const uint8_t u = upper_case_table[b];
        const auto bit = static_cast<uint8_t>(count[u] == 2 ? one[u] ^ other[u] : 0);
        if (count[u] > 2 || (bit & (bit - 1)) != 0) {
            t[b] = {0, NO_PAIR, false};
        } else {
            t[b] = {static_cast<uint8_t>(b | bit), bit, wide_compares && bit != 0};
        }
    }
    return t;
}();

// The first candidate q + i, i a bit set in `mask`, where the rest of the
// key matches; or NOT_FOUND.
inline uint32_t first_match(const uint8_t* text, uint32_t q, uint32_t mask, const uint8_t* key, uint32_t n) {
    while (mask) {
        const uint32_t at = q + static_cast<uint32_t>(__builtin_ctz(mask));
        if (rest_matches(text, at, key, n)) return at;
        mask &= mask - 1;
    }
    return NOT_FOUND;
}

// The candidates q .. q + 31 whose bit is set in `keep`, each tested for the
// first byte's class there and the last byte's class tail_at later, then the
// rest of the key; the first match, or NOT_FOUND.
[[gnu::target("avx2")]] inline uint32_t wide_window(const uint8_t* text, uint32_t q, uint32_t keep, __m256i first,
                                                    __m256i first_bit, __m256i last, __m256i last_bit,
                                                    uint32_t tail_at, const uint8_t* key, uint32_t n) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + tail_at));
    const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(chunk, first_bit), first),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(after, last_bit), last));
    return first_match(text, q, static_cast<uint32_t>(_mm256_movemask_epi8(hits)) & keep, key, n);
}

// wide_window of sixteen candidates, for a text too short for thirty-two.
[[gnu::target("avx2")]] inline uint32_t half_window(const uint8_t* text, uint32_t q, uint32_t keep, __m128i first,
                                                    __m128i first_bit, __m128i last, __m128i last_bit,
                                                    uint32_t tail_at, const uint8_t* key, uint32_t n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + tail_at));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(chunk, first_bit), first),
                                       _mm_cmpeq_epi8(_mm_or_si128(after, last_bit), last));
    return first_match(text, q, static_cast<uint32_t>(_mm_movemask_epi8(hits)) & keep, key, n);
}

// find_folded for a key whose first byte's class is one compare's, over a
// text of at least 16 candidates (the last at 15 or later, so that a window
// ending at the last starts in the text): thirty-two at a time (sixteen when
// there are fewer), the last window moved back to end at the last
// candidate, those before start masked off. The key's last byte is tested
// too where its class is one compare's.
[[gnu::target("avx2")]] uint32_t find_folded_wide(const uint8_t* text, uint32_t start, uint32_t end,
                                                  const uint8_t* key, uint32_t n) {
    // The pairs' bytes read one by one: a copy of a pair would go through memory.
    const FoldPair& head = fold_pairs[key[0]];
    const FoldPair& tail = fold_pairs[key[n - 1]];
    const bool tail_paired = tail.bit != NO_PAIR;
    const uint32_t tail_at = tail_paired ? n - 1 : 0;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(head.byte));
    const __m256i first_bit = _mm256_set1_epi8(static_cast<char>(head.bit));
    const __m256i final = _mm256_set1_epi8(static_cast<char>(tail_paired ? tail.byte : head.byte));
    const __m256i final_bit = _mm256_set1_epi8(static_cast<char>(tail_paired ? tail.bit : head.bit));
    const uint32_t last = end - n;
    uint32_t p = start;
    if (last < 31) {
        const __m128i half_first = _mm256_castsi256_si128(first);
        const __m128i half_first_bit = _mm256_castsi256_si128(first_bit);
        const __m128i half_final = _mm256_castsi256_si128(final);
        const __m128i half_final_bit = _mm256_castsi256_si128(final_bit);
        if (p + 15 <= last) {
            const uint32_t at =
                half_window(text, p, 0xFFFF, half_first, half_first_bit, half_final, half_final_bit, tail_at, key, n);
            if (at != NOT_FOUND) return at;
            p += 16;
        }
        if (p > last) return NOT_FOUND;
        const uint32_t q = last - 15;
        return half_window(text, q, 0xFFFFu << (p - q) & 0xFFFF, half_first, half_first_bit, half_final,
                           half_final_bit, tail_at, key, n);
    }
    for (; uint64_t{p} + 31 <= last; p += 32)
        if (const uint32_t at = wide_window(text, p, ~0u, first, first_bit, final, final_bit, tail_at, key, n);
            at != NOT_FOUND)
            return at;
    if (p > last) return NOT_FOUND;
    const uint32_t q = last - 31;
    return wide_window(text, q, ~0u << (p - q), first, first_bit, final, final_bit, tail_at, key, n);
}
#endif

// The first folded match of the key in text[start, end), forward: a key
// without letters is searched exactly; otherwise the candidates are the
// positions of the first byte in either of its cases. Out of line, so that
// the plain find, which mostly takes the windowed search, does not save the
// registers this one needs.
[[gnu::noinline]] uint32_t find_folded(const uint8_t* text, uint32_t start, uint32_t end, const uint8_t* key, uint32_t n) {
    const auto& classes = fold_classes();
    bool caseless = true;
    for (uint32_t i = 0; i < n && caseless; i++) caseless = classes[key[i]].count == 1;
    if (caseless) {
        const void* at = memmem(text + start, end - start, key, n);
        return at ? static_cast<uint32_t>(static_cast<const uint8_t*>(at) - text) : NOT_FOUND;
    }
    const FoldClass& first = classes[key[0]];
    const uint32_t last = end - n;  // the last candidate
    auto matches_at = [&](uint32_t p) { return rest_matches(text, p, key, n); };
    if (first.count > 2) {
        for (uint32_t p = start; p <= last; p++)
            if (upper_case_table[text[p]] == upper_case_table[key[0]] && matches_at(p)) return p;
        return NOT_FOUND;
    }
    const uint8_t a = first.bytes[0];
    const uint8_t b = first.count > 1 ? first.bytes[1] : first.bytes[0];
    uint32_t p = start;
#ifdef __SSE2__
    // Sixteen candidates at a time: the positions holding either case of the
    // key's first byte, with either case of its last byte where that one
    // would lie, come out as the bits of one mask (the first and last bytes
    // of a word are seldom a pair of the text's). Without such a last byte
    // (a key of one byte, or a last byte of a larger class) the second test
    // is the first one again.
    const FoldClass& other = classes[key[n - 1]];
    const bool pairs = n > 1 && other.count <= 2;
    const uint32_t tail_at = pairs ? n - 1 : 0;
    const uint8_t c = pairs ? other.bytes[0] : a;
    const uint8_t d = !pairs ? b : other.count == 2 ? other.bytes[1] : c;
    // Each byte spread to all sixteen by a multiply and one shuffle.
    auto spread = [](uint8_t byte) { return _mm_set1_epi32(static_cast<int>(byte * 0x01010101u)); };
    const __m128i va = spread(a);
    const __m128i vb = spread(b);
    const __m128i vc = spread(c);
    const __m128i vd = spread(d);
    // The candidates q .. q + 15 whose bit is set in `keep`; the key's last
    // byte lies before the end for each, so the second load does too.
    auto window = [&](uint32_t q, uint32_t keep) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + tail_at));
        const __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                                           _mm_or_si128(_mm_cmpeq_epi8(after, vc), _mm_cmpeq_epi8(after, vd)));
        auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits)) & keep;
        while (mask) {
            const uint32_t at = q + static_cast<uint32_t>(__builtin_ctz(mask));
            if (matches_at(at)) return at;
            mask &= mask - 1;
        }
        return NOT_FOUND;
    };
    for (; uint64_t{p} + 16 <= uint64_t{last} + 1; p += 16)
        if (const uint32_t at = window(p, 0xFFFF); at != NOT_FOUND) return at;
    // The candidates left, fewer than sixteen, are the end of one window
    // that starts earlier in the text; the ones before p are masked off.
    if (p <= last && last >= 15) {
        const uint32_t q = last - 15;
        return window(q, 0xFFFFu << (p - q) & 0xFFFF);
    }
#endif
    for (; p <= last; p++)
        if ((text[p] == a || text[p] == b) && matches_at(p)) return p;
    return NOT_FOUND;
}

// find_folded, or its 32-byte search where the processor and the key allow it.
[[gnu::always_inline]] inline uint32_t search_folded(const uint8_t* text, uint32_t start, uint32_t end,
                                                     const uint8_t* key, uint32_t n) {
#ifdef VANTO_WIDE_SEARCH
    if (fold_pairs[key[0]].starts && end - n >= 15) return find_folded_wide(text, start, end, key, n);
#endif
    return find_folded(text, start, end, key, n);
}

}  // namespace

uint32_t find_in_bitset(const Series* s, uint32_t start, uint32_t end, const Value& bitset) {
    end = std::min(end, s->tail);
    for (uint32_t p = start; p < end; p++)
        if (bit_is_set(bitset, *bytes_at(s, p))) return p;
    return NOT_FOUND;
}

uint32_t find_text(const Series* s, uint32_t start, uint32_t end, const uint8_t* key, uint32_t n,
                   const SearchOptions& o) {
    end = std::min(end, s->tail);
    if (n == 0 || start > end || end - start < n) return NOT_FOUND;
    const uint8_t* text = s->data;
    // The common forward exact search is the C library's, which skips
    // through the text far faster than a test at each position.
    if (o.is_case && !o.reverse && !o.match_only && o.skip <= 1) {
        const void* at = memmem(text + start, end - start, key, n);
        return at ? static_cast<uint32_t>(static_cast<const uint8_t*>(at) - text) : NOT_FOUND;
    }
    if (!o.reverse && !o.match_only && o.skip <= 1) return search_folded(text, start, end, key, n);
    const uint8_t first = o.is_case ? key[0] : upper_case_table[key[0]];
    return each_candidate(start, end - n, o, [&](uint32_t p) {
        const uint8_t c = o.is_case ? text[p] : upper_case_table[text[p]];
        if (c != first) return false;
        if (o.is_case) return std::memcmp(text + p + 1, key + 1, n - 1) == 0;
        for (uint32_t i = 1; i < n; i++)
            if (upper_case_table[text[p + i]] != upper_case_table[key[i]]) return false;
        return true;
    });
}

uint32_t wildcard_match(const uint8_t* text, uint32_t start, uint32_t end, const uint8_t* pattern,
                        uint32_t pattern_length, const Wildcards& w, bool is_case) {
    // The segments between runs of the any-run character are placed leftmost
    // in order; a last segment without a star after it takes its last place,
    // so the match is the longest one.
    uint32_t pos = start;
    uint32_t i = 0;
    for (;;) {
        while (i < pattern_length && pattern[i] == w.any) i++;
        if (i == pattern_length) return end;
        uint32_t j = i;
        while (j < pattern_length && pattern[j] != w.any) j++;
        const uint32_t n = j - i;
        if (end - pos < n) return NOT_FOUND;
        if (j == pattern_length) {
            for (uint32_t q = end - n + 1; q-- > pos;)
                if (segment_at(text, q, pattern + i, n, w, is_case)) return q + n;
            return NOT_FOUND;
        }
        uint32_t q = pos;
        while (q + n <= end && !segment_at(text, q, pattern + i, n, w, is_case)) q++;
        if (q + n > end) return NOT_FOUND;
        pos = q + n;
        i = j;
    }
}

uint32_t find_wildcard(const Series* s, uint32_t start, uint32_t end, const uint8_t* pattern, uint32_t pattern_length,
                       const Wildcards& w, const SearchOptions& o, uint32_t* match_length) {
    end = std::min(end, s->tail);
    const uint32_t fixed = static_cast<uint32_t>(pattern_length - std::count(pattern, pattern + pattern_length, w.any));
    if (pattern_length == 0 || start > end || end - start < fixed) return NOT_FOUND;
    const uint8_t* text = s->data;
    bool given_up = false;
    const uint32_t found = each_candidate(start, end - fixed, o, [&](uint32_t c) {
        if (given_up) return false;
        uint32_t t = c;
        for (uint32_t i = 0; i < pattern_length; i++, t++) {
            if (pattern[i] == w.any) {
                const uint32_t e = wildcard_match(text, t, end, pattern + i, pattern_length - i, w, o.is_case);
                if (e != NOT_FOUND) {
                    *match_length = e - c;
                    return true;
                }
                // Forward, every later start sees less of the same text, so
                // none can match; backward, earlier starts still may.
                given_up = !o.reverse;
                return false;
            }
            if (t == end) return false;
            if (pattern[i] != w.one && !same_char(pattern[i], text[t], o.is_case)) return false;
        }
        *match_length = t - c;
        return true;
    });
    return given_up ? NOT_FOUND : found;
}

bool key_cell_matches(const Value& key, const Value& cell, bool is_case) {
    if (is_type_key(key)) return type_key_matches(key, cell);
    if (key.type != cell.type && !(is_number(key.type) && is_number(cell.type))) return false;
    return compare_values(cell, key, is_case) == 0;
}

uint32_t find_in_block(const Series* s, uint32_t start, uint32_t end, const Value* key, uint32_t count,
                       const SearchOptions& o) {
    end = std::min(end, s->tail);
    if (count == 0 || start > end || end - start < count) return NOT_FOUND;
    const Value* cells = block_data(s);
    // A word is equal to a word of its type exactly when their symbols share
    // one canonical symbol (spellings that fold alike always do), so the
    // commonest search, for one word, needs no comparison of names.
    if (count == 1 && is_word_type(key[0].type)) {
        const uint8_t type = key[0].type;
        const uint32_t canonical = canonical_symbol(word_symbol(key[0]));
        return each_candidate(start, end - count, o, [&](uint32_t p) {
            return cells[p].type == type && canonical_symbol(word_symbol(cells[p])) == canonical;
        });
    }
    const bool type_key = is_type_key(key[0]);
    return each_candidate(start, end - count, o, [&](uint32_t p) {
        if (!type_key && cells[p].type != key[0].type) return false;
        for (uint32_t i = 0; i < count; i++)
            if (!key_cell_matches(key[i], cells[p + i], o.is_case)) return false;
        return true;
    });
}

namespace {

// Whether a find (or, without `all_of_find`, a select, which has the first
// six) names no refinement. One not given is none: one test covers them
// all, written out so that it is a few instructions and no loop.
inline bool no_refinements(const Value* args, bool all_of_find) {
    const auto given = [args](int cell) { return args[cell].type ^ T_NONE; };
    uint32_t any = given(2) | given(4) | given(5) | given(6) | given(7) | given(9);
    if (all_of_find) any |= given(11) | given(12) | given(13) | given(14);
    return any == 0;
}

// find of a text in another series of text with no refinement: the
// commonest search, a line tested for a word, answered without the key's
// general making.
bool plain_text_find(const Value* args) {
    const Value& key = args[1];
    if (!is_string_type(args[0].type) || !is_string_type(key.type) || key.type == T_TAG ||
        series_id_of(key) == series_id_of(args[0]))
        return false;
    return no_refinements(args, true);
}

// Every other find and select, out of line so that the plain one pays
// nothing for them.
[[gnu::noinline]] Value* find_in_series(Value* args, int action) {
    Value& series = args[0];
    const Series* s = series_of(series);
    const bool select = action == A_SELECT;
    auto flag = [&](int cell) { return is_truthy(args[cell]); };

    uint32_t start = index_of(series);
    uint32_t end = s->tail;
    if (flag(2)) {
        const uint32_t n = part_length(series, args[3]);
        start = index_of(series);
        end = start + n;
    }
    const bool reverse = !select && flag(14);
    if (reverse) {
        end = index_of(series);
        start = 0;
    }
    SearchOptions o{};
    o.is_case = flag(5);
    o.reverse = reverse || (!select && flag(13));
    o.match_only = !select && flag(11);
    o.skip = flag(9) && as_integer(args[10]) > 1 ? static_cast<uint32_t>(as_integer(args[10])) : 1;
    const bool tail = !select && flag(12);

    if (!select && args[1].type == T_BITSET && is_string_type(series.type))
        return find_bitset(series, args[1], start, end, reverse);

    SeriesKey key;
    make_key(key, series.type, series_id_of(series), args[1], flag(4), nullptr);
    if (key.length == 0) return none_value;

    uint32_t length = key.length;
    uint32_t found;
    if (series.type == T_HASH && !o.match_only) {
        end = std::min(end, s->tail);
        found = start <= end ? hash_find(series, start, end - start, key.cells, key.length, o.is_case, o.reverse, o.skip)
                             : end;
        if (found >= end) found = NOT_FOUND;
    } else if (!is_string_type(series.type)) {
        found = find_in_block(s, start, end, key.cells, key.length, o);
    } else if (flag(6) || flag(7)) {
        Wildcards w;
        if (flag(7) && is_string_type(args[8].type)) {
            const Series* ws = series_of(args[8]);
            const uint32_t n = units_left(ws, index_of(args[8]));
            if (n > 0) w.one = *bytes_at(ws, index_of(args[8]));
            if (n > 1) w.any = *bytes_at(ws, index_of(args[8]) + 1);
        }
        found = find_wildcard(s, start, end, key.bytes, key.length, w, o, &length);
    } else {
        found = find_text(s, start, end, key.bytes, key.length, o);
    }
    if (found == NOT_FOUND) return none_value;

    if (select) return select_after(series, found + length, o.skip);
    uint32_t at = found;
    if (o.match_only && tail) {
        if (found + length != s->tail) return none_value;
    } else if (o.match_only || tail) {
        at = found + length;
    }
    return at_position(series, at);
}

// find or select of one value in a hash! with no refinement: the lookup
// that counting and tables make, answered without the key's general making
// (a value that is no block is its own key).
bool plain_hash_find(const Value* args, int action) {
    if (args[0].type != T_HASH || is_block_type(args[1].type)) return false;
    return no_refinements(args, action == A_FIND);
}

}  // namespace

Value* series_find(Value* args, int action) {
    Value& series = args[0];
    const Series* s = series_of(series);
    if (index_of(series) > s->tail) set_index(series, s->tail);
    if (plain_hash_find(args, action)) {
        const uint32_t start = index_of(series);
        const uint32_t found = args[1].type == T_STRING ? hash_find_text(series, start, args[1])
                                                        : hash_find_one(series, start, args[1]);
        if (found >= s->tail) return none_value;
        return action == A_SELECT ? select_after(series, found + 1, 1) : at_position(series, found);
    }
    if (action == A_SELECT || !plain_text_find(args)) return find_in_series(args, action);
    const Series* k = series_of(args[1]);
    const uint32_t n = units_left(k, index_of(args[1]));
    if (n == 0) return none_value;
    const uint32_t start = index_of(series);
    if (s->tail - start < n) return none_value;
    const uint32_t found = search_folded(s->data, start, s->tail, bytes_at(k, index_of(args[1])), n);
    return found == NOT_FOUND ? none_value : at_position(series, found);
}
