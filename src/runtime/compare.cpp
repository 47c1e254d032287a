/*
 * Orders any two cells and builds searching, text matching and /part lengths on the same rules.
 * compare_values picks a comparison by datatype, and compare_blocks calls it back for pairs of
 * cells, so nested blocks are compared by recursion. Callers may rely only on the sign of a result
 * and on zero, as some paths return a byte or datatype difference. An index beyond the tail is
 * treated as the tail, so such a value behaves as an empty series.
 */
#include "runtime/compare.h"

#include <algorithm>
#include <cstring>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/list_nodes.h"
#include "runtime/numbers.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"
#include "runtime/types/date_time.h"
#include "runtime/types/pair_tuple.h"

namespace {

int sign_of(int64_t d) { return (d > 0) - (d < 0); }

// The near-equality test comes first, so two decimals it accepts tie even when a < b holds.
int compare_doubles(double a, double b) {
    if (decimal_near_equal(a, b)) return 0;
    return a < b ? -1 : 1;
}

}  // namespace

uint32_t series_length(const Value& v) { return units_left(series_of(v), index_of(v)); }

int compare_bytes(const Value& a, const Value& b, bool is_case) {
    const Series* sa = series_of(a);
    const Series* sb = series_of(b);
    const uint32_t la = units_left(sa, index_of(a));
    const uint32_t lb = units_left(sb, index_of(b));
    // An empty part gets a null pointer instead of a position at or past the tail. It is not read,
    // because n is then 0.
    const uint8_t* pa = la ? bytes_at(sa, index_of(a)) : nullptr;
    const uint8_t* pb = lb ? bytes_at(sb, index_of(b)) : nullptr;
    const uint32_t n = std::min(la, lb);
    // Equal texts, what a lookup that finds its key compares, need no folding.
    if (la == lb && (n == 0 || std::memcmp(pa, pb, n) == 0)) return 0;
    // Folding to upper case decides where letters fall against the signs between Z and a: 'a'
    // against '_' gives 65 - 95 = -30 here, but 97 - 95 = 2 with is_case.
    for (uint32_t i = 0; i < n; i++) {
        int ca = pa[i];
        int cb = pb[i];
        if (!is_case) {
            ca = upper_case_table[ca];
            cb = upper_case_table[cb];
        }
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(static_cast<int64_t>(la) - lb);
}

int compare_binaries(const Value& a, const Value& b, bool by_unit) {
    const Series* sa = series_of(a);
    const Series* sb = series_of(b);
    const uint32_t unit = by_unit ? 4 : 1;
    const uint32_t la = units_left(sa, index_of(a)) * unit;
    const uint32_t lb = units_left(sb, index_of(b)) * unit;
    const uint32_t n = std::min(la, lb);
    if (n) {
        // The index counts units while the loop counts bytes, so the start is scaled by the
        // series' own width: index 2 at width 4 begins at byte 8.
        const uint8_t* pa = sa->data + size_t{index_of(a)} * sa->width;
        const uint8_t* pb = sb->data + size_t{index_of(b)} * sb->width;
        for (uint32_t i = 0; i < n; i++)
            if (pa[i] != pb[i]) return pa[i] - pb[i];
    }
    return sign_of(static_cast<int64_t>(la) - lb);
}

int compare_blocks(const Value& a, const Value& b, bool is_case) {
    // Besides saving the walk, this ends the comparison of a block that contains itself with that
    // same block.
    if (series_id_of(a) == series_id_of(b) && index_of(a) == index_of(b)) return 0;
    check_stack();  // blocks that hold each other recurse without end
    const Series* sa = series_of(a);
    const Series* sb = series_of(b);
    // Clamping makes an index past the tail start on the terminator, so the block compares as
    // empty.
    uint32_t ia = std::min(index_of(a), sa->tail);
    uint32_t ib = std::min(index_of(b), sb->tail);
    for (;; ia++, ib++) {
        const Value& va = *block_at(sa, ia);  // the terminator is an end! cell
        const Value& vb = *block_at(sb, ib);
        const bool numbers = (va.type == T_INTEGER || va.type == T_DECIMAL) &&
                             (vb.type == T_INTEGER || vb.type == T_DECIMAL);
        // Past this test the types match or both are numbers, so an end! in va means that b has
        // ended too and all earlier cells were equal.
        if (va.type != vb.type && !numbers) return va.type - vb.type;
        if (va.type == T_END) return 0;
        const int d = compare_values(va, vb, is_case);
        if (d) return d;
    }
}

// Only integer! and decimal! compare across datatypes, so 1 equals 1.0, while a string! and a
// file! with the same bytes are never equal.
int compare_values(const Value& a, const Value& b, bool is_case) {
    if (a.type != b.type) {
        if (a.type == T_INTEGER && b.type == T_DECIMAL) return compare_doubles(as_integer(a), as_decimal(b));
        if (a.type == T_DECIMAL && b.type == T_INTEGER) return compare_doubles(as_decimal(a), as_integer(b));
        return a.type - b.type;
    }
    switch (a.type) {
    case T_DATATYPE:
    case T_LOGIC:
        return static_cast<int>(static_cast<int64_t>(a.w1) - b.w1);
    case T_CHAR: {
        uint32_t ca = as_char(a), cb = as_char(b);
        if (!is_case) {
            // The table has 256 entries, so higher characters must skip the fold.
            if (ca < 256) ca = upper_case_table[ca];
            if (cb < 256) cb = upper_case_table[cb];
        }
        return (ca > cb) - (ca < cb);
    }
    case T_INTEGER:
        return (as_integer(a) > as_integer(b)) - (as_integer(a) < as_integer(b));
    case T_DECIMAL:
        return compare_doubles(as_decimal(a), as_decimal(b));
    case T_MONEY:
        return compare_doubles(money_amount(a), money_amount(b));
    case T_NATIVE:
    case T_ACTION:
    case T_ROUTINE:
    case T_OP:
    case T_FUNCTION:
        return (a.w3 > b.w3) - (a.w3 < b.w3);
    case T_OBJECT:
    case T_PORT:
        // Objects are ordered by frame, not by contents: two with alike fields in different frames
        // are not equal.
        return (frame_of(a) > frame_of(b)) - (frame_of(a) < frame_of(b));
    case T_WORD:
    case T_SET_WORD:
    case T_GET_WORD:
    case T_LIT_WORD:
    case T_REFINEMENT:
        return compare_words(a, b, is_case);
    case T_BITSET:
        // A bitset's bytes are not letters; folding them would make 0x61 and 0x41 equal.
        return compare_bytes(a, b, true);
    case T_STRING:
    case T_ISSUE:
    case T_FILE:
    case T_EMAIL:
    case T_URL:
    case T_TAG:
        return compare_bytes(a, b, is_case);
    case T_BINARY:
        return compare_binaries(a, b, false);
    case T_IMAGE:
        return compare_binaries(a, b, true);
    case T_BLOCK:
    case T_PAREN:
    case T_PATH:
    case T_SET_PATH:
    case T_LIT_PATH:
    case T_HASH:
        return compare_blocks(a, b, is_case);
    case T_PAIR:
        return compare_pairs(a, b);
    case T_TUPLE:
        return compare_tuples(a, b);
    case T_TIME:
        return compare_times(a, b);
    case T_DATE:
        return compare_dates(a, b);
    case T_EVENT:
        return compare_events(a, b);
    case T_LIST:
        return compare_lists(a, b, is_case);
    default:
        return 0;  // end!, unset!, error!, context!, struct!, library!, pseudo-types, symbol!, none!
    }
}

// A linear scan; an index at or past the tail gives -1. Numbers match across types, so searching
// for 1 can stop at a 1.0 cell.
int32_t find_value_in_block(const Series* s, uint32_t index, const Value& value) {
    for (uint32_t i = index; i < s->tail; i++)
        if (compare_values(*block_at(s, i), value, false) == 0) return static_cast<int32_t>(i);
    return -1;
}

int equal_text_i(const Series* s, uint32_t index, const char* text, uint32_t length) {
    if (units_left(s, index) != length) return 0;
    // The lengths already match, so both texts are empty and count as identical.
    if (length == 0) return 2;
    const uint8_t* p = bytes_at(s, index);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    if (std::memcmp(p, t, length) == 0) return 2;
    for (uint32_t i = 0; i < length; i++)
        if (lower_case_table[p[i]] != lower_case_table[t[i]]) return 0;
    return 1;
}

uint32_t part_length(Value& v, const Value& range) {
    if (v.type == T_LIST) return list_part_length(v, range);
    int64_t n;
    if (range.type == T_INTEGER) {
        if (!is_series_type(v.type)) raise_error_arg(ERR_INVALID_PART, v);
        n = as_integer(range);
    } else if ((is_string_type(range.type) || range.type == T_IMAGE || range.type == T_BLOCK) &&
               range.type == v.type && series_id_of(range) == series_id_of(v)) {
        // Both positions count as the tail when beyond it.
        const uint32_t tail = series_of(v)->tail;
        n = static_cast<int64_t>(std::min(index_of(range), tail)) - std::min(index_of(v), tail);
    } else {
        raise_error_arg(ERR_INVALID_PART, range);
    }
    const Series* s = series_of(v);
    // The clamp keeps the subtraction at the end from wrapping, and makes a value past the tail
    // step back from the tail: with tail 4, index 9 and range -1, v moves to index 3 and 1 is
    // returned.
    const uint32_t index = std::min(index_of(v), s->tail);
    if (n < 0) {
        // From index 5, a count of -3 moves v to 2 and returns 3; -8 stops at the head and returns
        // 5.
        const uint32_t back = static_cast<uint32_t>(std::min<int64_t>(-n, index));
        set_index(v, index - back);
        return back;
    }
    return static_cast<uint32_t>(std::min<int64_t>(n, s->tail - index));
}
