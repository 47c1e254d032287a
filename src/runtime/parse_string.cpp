// The string items of the PARSE dialect: characters, texts, bitsets and the
// searches of `to` and `thru`, byte by byte over any-string input.
#include <array>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/parse.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

struct Text {
    const uint8_t* bytes;
    uint32_t length;
};

// The text of a string-type value from its index; types other than string!,
// binary! and email! are formed first (a tag with its brackets), into a
// series that nothing keeps, so read it before the next allocation.
Text text_of(const Value& v) {
    if (v.type != T_STRING && v.type != T_BINARY && v.type != T_EMAIL) {
        const Series* formed = form_value(v);
        return {bytes_at(formed, 0), formed->tail};
    }
    const Series* s = series_of(v);
    const uint32_t index = index_of(v) < s->tail ? index_of(v) : s->tail;
    return {bytes_at(s, index), s->tail - index};
}

bool same_char(uint8_t a, uint8_t b, bool is_case) {
    return is_case ? a == b : upper_case_table[a] == upper_case_table[b];
}

bool bitset_has(const Value& bitset, uint8_t c) {
    const Series* bits = series_of(bitset);
    return (c >> 3) < bits->tail && (*bytes_at(bits, c >> 3) >> (c & 7) & 1);
}

int64_t match_digits(const Series* s, int64_t p) {
    int64_t q = p;
    while (q < s->tail) {
        const uint8_t c = *bytes_at(s, static_cast<uint32_t>(q));
        if (c < '0' || c > '9') break;
        q++;
    }
    return q > p ? q : -1;
}

}  // namespace

// Case folding takes the ASCII letters only (case_tables.cpp): every other
// byte is caseless. A constant, so no first use has to make it.
constexpr std::array<bool, 256> caseless_bytes() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    return t;
}
const std::array<bool, 256> parse_caseless_bytes = caseless_bytes();

int64_t find_char_i(const Series* s, int64_t p, uint32_t c, bool is_case) {
    if (c > 255 || p >= s->tail) return -1;
    const uint8_t* data = bytes_at(s, 0);
    const auto ch = static_cast<uint8_t>(c);
    if (is_case || lower_case_table[ch] == upper_case_table[ch]) {
        const void* hit = std::memchr(data + p, ch, static_cast<size_t>(s->tail - p));
        return hit ? static_cast<const uint8_t*>(hit) - data : -1;
    }
    for (int64_t i = p; i < s->tail; i++)
        if (upper_case_table[data[i]] == upper_case_table[ch]) return i;
    return -1;
}

// A match at the tail counts as not found, so an empty text is found only
// before the tail.
int64_t parse_find_text(const Series* s, int64_t p, const uint8_t* text, uint32_t length, bool is_case) {
    if (p > s->tail) return -1;
    if (length == 0) return p < s->tail ? p : -1;
    const SearchOptions forward{is_case, false, false, 1};
    const uint32_t at = find_text(s, static_cast<uint32_t>(p), s->tail, text, length, forward);
    return at == NOT_FOUND ? -1 : at;
}

int64_t parse_string_item(const ParseRun& run, int64_t p, const Value& item) {
    const Series* s = run.input;
    const bool is_case = run.flags & PARSE_CASE;
    switch (item.type) {
    case T_CHAR:
        if (p >= s->tail || as_char(item) > 255) return -1;
        return same_char(*bytes_at(s, static_cast<uint32_t>(p)), static_cast<uint8_t>(as_char(item)), is_case)
                   ? p + 1
                   : -1;
    case T_STRING:
    case T_BINARY:
    case T_EMAIL:
    case T_ISSUE:
    case T_FILE:
    case T_TAG: {
        const Text t = text_of(item);
        return match_text_at(s, p, t.bytes, t.length, is_case) ? p + t.length : -1;
    }
    case T_BITSET:
        return p < s->tail && bitset_has(item, *bytes_at(s, static_cast<uint32_t>(p))) ? p + 1 : -1;
    case T_NONE:
        return p;
    case T_DATATYPE:
        return datatype_of(item) == T_INTEGER ? match_digits(s, p) : p;
    case T_BLOCK:
        return parse_string(run.input, static_cast<uint32_t>(p), item, run.flags, run.depth + 1, *run.break_flag);
    case T_PAREN:
        return parse_action(run, p, item);
    default:
        raise_invalid_arg(item);
    }
}

int64_t parse_string_to(const ParseRun& run, int64_t p, const Value& target, bool thru) {
    const Series* s = run.input;
    if (p > s->tail) return -1;
    const bool is_case = run.flags & PARSE_CASE;
    if (parse_keyword(target) == KW_END) return thru ? -1 : s->tail;
    switch (target.type) {
    case T_INTEGER:
        return parse_to_index(run, as_integer(target), thru);
    case T_CHAR: {
        const int64_t at = find_char_i(s, p, as_char(target), is_case);
        return at < 0 ? -1 : at + (thru ? 1 : 0);
    }
    default:
        if (!is_string_type(target.type)) raise_invalid_arg(target);
        const Text t = text_of(target);
        // The commonest search, for one separator byte, is the C library's.
        if (t.length == 1 && (is_case || parse_caseless_bytes[t.bytes[0]])) {
            const uint8_t* data = bytes_at(s, 0);
            const void* hit = std::memchr(data + p, t.bytes[0], static_cast<size_t>(s->tail - p));
            return hit ? static_cast<const uint8_t*>(hit) - data + (thru ? 1 : 0) : -1;
        }
        const int64_t at = parse_find_text(s, p, t.bytes, t.length, is_case);
        return at < 0 ? -1 : at + (thru ? t.length : 0);
    }
}
