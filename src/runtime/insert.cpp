// insert and change: splicing a key into a series n times, /part on the value
// or on the series, /only for blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/series_edit.h"
#include "runtime/series_key.h"

namespace {

// The /dup count: an integer!, or a decimal! truncated; below 0 counts as 0.
int64_t dup_count(const Value& count) {
    if (count.type == T_INTEGER) return as_integer(count) < 0 ? 0 : as_integer(count);
    if (count.type == T_DECIMAL) {
        const double d = std::trunc(as_decimal(count));
        if (!(d > 0)) return 0;
        return d < static_cast<double>(INT32_MAX) ? static_cast<int64_t>(d) : INT32_MAX;
    }
    raise_invalid_arg(count);
}

// A /part range that is a position in the value itself limits the value.
bool range_in_value(const Value& range, const Value& value) {
    return is_series_type(range.type) && range.type == value.type && series_id_of(range) == series_id_of(value);
}

// The bytes that a char or another series' text stands for in a string
// series without a key; false when the value needs the general key.
[[gnu::always_inline]] inline bool text_units(const Value& value, SeriesId into, const uint8_t*& units, uint32_t& n,
                                              uint8_t& byte) {
    if (value.type == T_CHAR) {
        byte = static_cast<uint8_t>(as_char(value));  // a char forms as its low byte
        units = &byte;
        n = 1;
        return true;
    }
    if (!is_string_type(value.type) || value.type == T_TAG || series_id_of(value) == into) return false;
    const Series* from = series_of(value);
    n = units_left(from, index_of(value));
    units = n ? bytes_at(from, index_of(value)) : nullptr;
    return true;
}

// Out of line, so the plain insert pays for none of its registers.
[[gnu::noinline]] Value* general_insert(Value* args, int action) {
    Value& series = args[0];
    Series* s = series_of(series);
    if (index_of(series) > s->tail) set_index(series, s->tail);
    const bool change = action == A_CHANGE;
    const bool part = is_truthy(args[2]);
    const int64_t n = is_truthy(args[5]) ? dup_count(args[6]) : 1;

    Value value = args[1];
    uint32_t limit = 0;
    bool limited = false;
    bool replaces = false;
    uint32_t replaced = 0;
    if (part && (!change || range_in_value(args[3], value))) {
        limit = part_length(value, args[3]);
        limited = true;
    } else if (part) {
        replaced = part_length(series, args[3]);
        replaces = true;
    }

    SeriesKey key;
    make_key(key, series.type, series_id_of(series), value, is_truthy(args[4]), limited ? &limit : nullptr);
    const uint32_t index = index_of(series);
    const int64_t total = n * key.length;
    if (total > INT32_MAX - int64_t{s->tail}) raise_error(ERR_NO_MEMORY);

    if (!change) {
        expand_series(s, index, total);
    } else {
        if (!replaces) replaced = s->tail - index;
        const int64_t grow = total - replaced;
        if (grow > 0) {
            expand_series(s, index + replaced, grow);
        } else if (grow < 0 && replaces) {
            remove_series(s, index, static_cast<uint32_t>(-grow));
        }
    }
    const void* units = is_string_type(series.type) ? static_cast<const void*>(key.bytes) : key.cells;
    const size_t bytes = size_t{key.length} * s->width;
    for (int64_t i = 0; i < n && bytes; i++) std::memcpy(unit_at(s, index + static_cast<uint32_t>(i * key.length)), units, bytes);
    term_series(s);
    set_index(series, index + static_cast<uint32_t>(total));
    return &series;
}

constexpr uint32_t SHORT_INSERT = 64;  // units

// A plain insert (no /part, no /dup, no key) of n units of `width` bytes
// anywhere in the series, expanding it when needed (which moves no other
// series' data, so `units` stays valid).
[[gnu::noinline]] Value* spliced_insert(Value* args, const uint8_t* units, uint32_t n, uint32_t width) {
    Value& series = args[0];
    Series* s = series_of(series);
    if (s->width != width) return general_insert(args, A_INSERT);  // released data
    const uint32_t tail = s->tail;
    const uint32_t index = std::min(index_of(series), tail);
    if (n > INT32_MAX - int64_t{tail}) raise_error(ERR_NO_MEMORY);
    if (index == tail && n <= SHORT_INSERT && (uint64_t{tail} + n + 1) * width <= s->rest) {
        // Room at the tail for a short text: no gap to open.
        s->tail = tail + n;
    } else {
        expand_series(s, index, n);
    }
    if (n) std::memcpy(unit_at(s, index), units, size_t{n} * width);
    term_series_from(s, index);
    set_index(series, index + n);
    return &series;
}

// Another block's values spliced in as they stand; a list's are linked, and
// a block's own are copied first (the general insert).
[[gnu::noinline]] Value* block_insert(Value* args) {
    const Value& value = args[1];
    if (value.type == T_LIST || series_id_of(value) == series_id_of(args[0])) return general_insert(args, A_INSERT);
    const Series* from = series_of(value);
    const uint32_t n = units_left(from, index_of(value));
    return spliced_insert(args, n ? bytes_at(from, index_of(value) * uint32_t{sizeof(Value)}) : nullptr, n,
                          sizeof(Value));
}

}  // namespace

// A text this short appended with room is copied unit by unit, with no call.
constexpr uint32_t SHORT_APPEND = 16;
constexpr uint32_t SHORT_BLOCK_APPEND = 4;  // values

Value* series_insert(Value* args, int action) {
    if (action != A_INSERT || is_truthy(args[2]) || is_truthy(args[5])) return general_insert(args, action);
    Value& series = args[0];
    const Value& value = args[1];
    Series* s = series_of(series);
    const uint32_t tail = s->tail;
    // An append of one value or a short text with room, the usual insert,
    // touches nothing but the units and the terminator.
    const bool at_tail = index_of(series) >= tail;
    if (is_block_type(series.type)) {
        if (is_block_type(value.type) && !is_truthy(args[4])) {
            // A few values of another block appended with room (a record put
            // into a table) are copied cell by cell, with no call.
            const Series* from = series_of(value);
            const uint32_t n = units_left(from, index_of(value));
            if (!at_tail || n > SHORT_BLOCK_APPEND || value.type == T_LIST || from == s || s->width != sizeof(Value) ||
                (uint64_t{tail} + n + 1) * sizeof(Value) > s->rest)
                return block_insert(args);
            const Value* cells = block_at(from, index_of(value));
            Value* at = block_at(s, tail);
            for (uint32_t i = 0; i < n; i++) at[i] = cells[i];
            set_end(at[n]);
            s->tail = tail + n;
            stamp_cells(s, tail);
            set_index(series, s->tail);
            return &series;
        }
        if (!at_tail || s->width != sizeof(Value) || (uint64_t{tail} + 2) * sizeof(Value) >= s->rest)
            return spliced_insert(args, reinterpret_cast<const uint8_t*>(&value), 1, sizeof(Value));
        Value* cell = block_at(s, tail);
        cell[0] = value;
        set_end(cell[1]);
        s->tail = tail + 1;
        stamp_cells(s, tail);
    } else {
        const uint8_t* units;
        uint32_t n;
        uint8_t byte;
        if (!text_units(value, series_id_of(series), units, n, byte)) return general_insert(args, action);
        if (!at_tail || n > SHORT_APPEND || s->width != 1 || uint64_t{tail} + n + 1 > s->rest)
            return spliced_insert(args, units, n, 1);
        uint8_t* at = bytes_at(s, tail);
        if (n == 1) {
            at[0] = *units;
        } else {
            for (uint32_t i = 0; i < n; i++) at[i] = units[i];
        }
        at[n] = 0;
        s->tail = tail + n;
    }
    set_index(series, s->tail);
    return &series;
}

namespace {

// "00" to "99", the pairs of digits an integer's form is written in.
constexpr auto DIGIT_PAIRS = [] {
    struct Pairs {
        char at[200];
    } pairs{};
    for (int i = 0; i < 100; i++) {
        pairs.at[2 * i] = static_cast<char>('0' + i / 10);
        pairs.at[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The form of an integer, written back from the end of the scratch two
// digits at a time (a join or append of a counter makes one at every turn):
// where it starts, and its length in n.
const char* integer_form(int32_t i, TextScratch& scratch, uint32_t& n) {
    char* const end = scratch + sizeof scratch;
    char* p = end;
    uint32_t u = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
    while (u >= 100) {
        const uint32_t pair = u % 100;
        u /= 100;
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS.at + 2 * pair, 2);
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS.at + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (i < 0) *--p = '-';
    n = static_cast<uint32_t>(end - p);
    return p;
}

}  // namespace

bool plain_text(const Value& value, SeriesId into, const uint8_t*& units, uint32_t& n, TextScratch& scratch) {
    if (value.type == T_INTEGER) {  // its form, written here
        units = reinterpret_cast<const uint8_t*>(integer_form(as_integer(value), scratch, n));
        return true;
    }
    auto* byte = reinterpret_cast<uint8_t*>(scratch);
    return text_units(value, into, units, n, *byte);
}
