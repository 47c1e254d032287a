// The dispatcher of the string and block types: comparison, navigation,
// reading and storing units, copying, removing, shuffling and the byte-wise
// operations. Searching and editing run in the series engine (series_edit.h).
#include <algorithm>
#include <climits>

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/series_edit.h"
#include "runtime/series_types.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/series_actions.h"

namespace {

// Runs the actions of strings and blocks on the argument cells. series_type_dispatch settles the
// actions loops use most and passes the rest to series_action, which calls the helpers here or the
// series engine. Navigation changes only the index in cell 0, while poke, remove and clear change
// the series itself, which other values may share. An index can be left beyond the tail when a
// series shrinks, so it is clipped before units are reached through it.
uint32_t clipped_index(const Value& v) { return std::min(index_of(v), series_of(v)->tail); }

// Takes a signed 64-bit index so that callers can add offsets without checking them. With a tail
// of 5, an index of -7 becomes 0 and 13 becomes 5.
Value* index_out(Value* args, int64_t index) {
    const uint32_t tail = series_of(args[0])->tail;
    set_index(args[0], static_cast<uint32_t>(std::clamp<int64_t>(index, 0, tail)));
    return args;
}

// One unit that lies before the tail: a string's char!, a binary!'s integer!,
// a block's cell (in place, so a path can store back into it).
Value* unit_out(Value* args, uint32_t position) {
    const Series* s = series_of(args[0]);
    if (is_block_type(args[0].type)) return block_at(s, position);
    // The byte is read before cell 0 is overwritten, because that cell is what names the series.
    const uint8_t byte = *bytes_at(s, position);
    if (args[0].type == T_BINARY)
        set_integer(args[0], byte);
    else
        set_char(args[0], byte);
    return args;
}

// A position of pick and poke from the clipped index: n > 0 counts from 1, n < 0 back from the index.
int64_t picked_position(const Value& series, const Value& n) {
    const int64_t k = index_argument(n);
    // Position 0 names no unit. The -1 falls out of range for both callers: series_pick answers
    // none and series_poke raises an error.
    if (k == 0) return -1;
    const int64_t i = clipped_index(series);
    // With index 2, position 1 is unit 2 and position -1 is unit 1, so the positions on either
    // side of 0 are neighbours.
    return k > 0 ? i + k - 1 : i + k;
}

Value* compare_series(Value* args, int action) {
    const Value& a = args[0];
    const Value& b = args[1];
    // Values of different datatypes have an answer only where unrelated_equality supplies one;
    // other actions, such as an ordering, raise an error naming both types.
    if (a.type != b.type) {
        if (Value* answer = unrelated_equality(action)) return answer;
        raise_type_words_error(ERR_EXPECT_SET, a.type, b.type);
    }
    // An index exactly at the tail is an empty rest and passes; only one beyond it raises the
    // error.
    if (index_of(b) > series_of(b)->tail) raise_error(ERR_PAST_END);
    const bool is_case = action == A_STRICT_EQUAL || action == A_STRICT_NOT_EQUAL;
    return ordering_answer(args, action, compare_values(a, b, is_case));
}

// A new series of the value's datatype holding its part; a block copy
// becomes `block_type`. Index 0.
void copy_part_as(Value& v, uint8_t block_type, uint32_t index, uint32_t n, bool deep) {
    const Series* s = series_of(v);
    Series* c;
    if (is_block_type(v.type)) {
        // An empty part gets a fresh empty block. The copy is made before set_series replaces v,
        // since s was found through v.
        c = n ? copy_block(s, index, n, deep) : make_block(nullptr, 0);
        set_series(v, block_type, series_id(c));
    } else {
        c = make_bytes(bytes_at(s, index), n);
        set_series(v, v.type, series_id(c));
    }
}

Value* copy_series_value(Value* args) {
    Value& v = args[0];
    // A whole text, the commonest copy (a field kept, an empty text to fill),
    // made as copy_part_as makes it, without its calls.
    if (!is_block_type(v.type) && !is_truthy(args[1])) {
        const Series* s = series_of(v);
        const uint32_t i = std::min(index_of(v), s->tail);
        set_series(v, v.type, series_id(make_bytes(bytes_at(s, i), units_left(s, i))));
        return args;
    }
    const uint32_t n = is_truthy(args[1]) ? part_length(v, args[2]) : series_length(v);
    // Only a block! or a hash! is copied deeply; for a paren! or a path the request is ignored and
    // nested series stay shared.
    const bool deep = is_truthy(args[3]) && (v.type == T_BLOCK || v.type == T_HASH);
    copy_part_as(v, v.type, clipped_index(v), n, deep);
    return args;
}

void swap_units(Series* s, uint32_t a, uint32_t b) {
    // The unit width tells cells from bytes, and only swapped cells need the series stamped.
    if (s->width == sizeof(Value)) {
        std::swap(*block_at(s, a), *block_at(s, b));
        stamp_series(s);
    } else {
        std::swap(*bytes_at(s, a), *bytes_at(s, b));
    }
}

Value* random_series(Value* args) {
    Value& v = args[0];
    const bool secure = is_truthy(args[2]);
    const uint32_t i = clipped_index(v);
    const uint32_t n = series_length(v);
    if (is_truthy(args[3])) {
        // Must come before the modulo, which would divide by 0 for an empty rest.
        if (n == 0) return none_value;
        return unit_out(args, i + random_number(secure) % n);
    }
    if (n == 0) return args;
    // The shuffle works on a copy, so the source keeps its order. Paths and parens come back as a
    // block!, a hash! stays one, and strings keep their datatype because copy_part_as ignores the
    // block type for them.
    copy_part_as(v, v.type == T_HASH ? T_HASH : T_BLOCK, i, n, false);
    Series* s = series_of(v);
    // Each unit is swapped with itself or a later one: for three units the partner comes from 0 to
    // 2, then 1 to 2, then 2. n - k is at least 1, so the modulo is never by 0.
    for (uint32_t k = 0; k < n; k++) swap_units(s, k, k + random_number(secure) % (n - k));
    return args;
}

Value* remove_units(Value* args) {
    Value& v = args[0];
    const uint32_t n = is_truthy(args[1]) ? part_length(v, args[2]) : 1;
    Series* s = series_of(v);
    const uint32_t i = clipped_index(v);
    // Removing at the tail is not an error; the value comes back unchanged.
    if (i < s->tail) remove_series(s, i, n);
    return args;
}

Value* clear_units(Value* args) {
    Series* s = series_of(args[0]);
    const uint32_t i = clipped_index(args[0]);
    // Units before the index survive: clearing "abcdef" at index 2 leaves "ab" in the shared
    // series.
    if (i < s->tail) remove_series(s, i, s->tail - i);
    return args;
}

Value* ordinal(Value* args, uint32_t k) {
    // Added in 64 bits so the sum cannot wrap. k counts from 0 at the index, so with index 2 the
    // third unit is at position 4. Past the tail this raises an error, where pick would answer
    // none.
    const uint64_t position = uint64_t{clipped_index(args[0])} + k;
    if (position >= series_of(args[0])->tail) raise_error(ERR_PAST_END);
    return unit_out(args, static_cast<uint32_t>(position));
}

Value* last_unit(Value* args) {
    const uint32_t tail = series_of(args[0])->tail;
    // A value standing at the tail has no last unit, even when units lie before it. The test also
    // ensures that tail - 1 cannot wrap below 0.
    if (clipped_index(args[0]) >= tail) raise_error(ERR_PAST_END);
    return unit_out(args, tail - 1);
}

}  // namespace

int64_t index_argument(const Value& n) {
    switch (n.type) {
    case T_INTEGER: return as_integer(n);
    case T_LOGIC: return as_logic(n) ? 1 : 2;
    case T_DECIMAL: {
        const double d = as_decimal(n);
        // Written as a negation so that NaN, which fails every comparison, enters this branch too.
        // The clamps come before the cast because converting an out-of-range double is undefined;
        // within range 2.9 gives 2 and -2.9 gives -2.
        if (!(d > INT32_MIN)) return d < 0 ? INT32_MIN : 0;  // NaN counts as 0
        if (d >= INT32_MAX) return INT32_MAX;
        return static_cast<int64_t>(d);
    }
    default: raise_invalid_arg(n);
    }
}

Value* series_pick(Value* args) {
    const int64_t position = picked_position(args[0], args[1]);
    if (position < 0 || position >= series_of(args[0])->tail) return none_value;
    return unit_out(args, static_cast<uint32_t>(position));
}

Value* series_poke(Value* args) {
    const int64_t position = picked_position(args[0], args[1]);
    Series* s = series_of(args[0]);
    if (position < 0 || position >= s->tail) raise_error_arg(ERR_OUT_OF_RANGE, args[1]);
    const Value& data = args[2];
    if (is_block_type(args[0].type)) {
        put_cell(s, static_cast<uint32_t>(position), data);
    } else {
        // Strings and binaries alike accept only a char! here, even though reading a binary! unit
        // yields an integer!.
        if (data.type != T_CHAR) raise_invalid_arg(data);
        *bytes_at(s, static_cast<uint32_t>(position)) = static_cast<uint8_t>(as_char(data));
    }
    // The answer is the stored value, not the series.
    return &args[2];
}

// The result starts as a copy of the longer operand, and only the bytes both have are combined, so
// the excess passes through unchanged: bytes F0 F0 and 3C under A_AND give 30 F0. It is a new
// series with the datatype of a, and both operands' series keep their bytes.
void bitwise_series(int action, Value& a, const Value& b) {
    const uint32_t na = series_length(a);
    const uint32_t nb = series_length(b);
    const Value& longer = na >= nb ? a : b;
    Series* out = make_bytes(bytes_at(series_of(longer), clipped_index(longer)), std::max(na, nb));
    const uint8_t* pa = bytes_at(series_of(a), clipped_index(a));
    const uint8_t* pb = bytes_at(series_of(b), clipped_index(b));
    uint8_t* po = bytes_at(out, 0);
    for (uint32_t k = 0, n = std::min(na, nb); k < n; k++) {
        switch (action) {
        case A_AND: po[k] = pa[k] & pb[k]; break;
        case A_OR: po[k] = pa[k] | pb[k]; break;
        default: po[k] = pa[k] ^ pb[k]; break;
        }
    }
    set_series(a, a.type, series_id(out));
}

void complement_series(Value& a) {
    const uint32_t n = series_length(a);
    Series* out = make_bytes(bytes_at(series_of(a), clipped_index(a)), n);
    // The operator widens the byte to int, so the cast cuts the result back to 8 bits: 0F becomes
    // F0. Only the copy is changed.
    for (uint32_t k = 0; k < n; k++) *bytes_at(out, k) = static_cast<uint8_t>(~*bytes_at(out, k));
    set_series(a, a.type, series_id(out));
}

namespace {

// Out of line, so tail and insert pay for none of its registers.
[[gnu::noinline]] Value* series_action(Value* args, int action) {
    // Has to precede the read of the tail below, because a datatype! has no series.
    if (action == A_MAKE || action == A_TO) return make_series_value(args, action);  // cell 0 may be a datatype!
    Value& v = args[0];
    const uint32_t tail = series_of(v)->tail;
    switch (action) {
    case A_AND:
    case A_OR:
    case A_XOR:
        if (!is_string_type(v.type) || !is_string_type(args[1].type)) raise_cannot_use(args[1].type, action);
        bitwise_series(action, v, args[1]);
        return args;
    case A_SAME:
        // Tests identity, not content: two copies with equal text differ by series id, and two
        // positions in one series differ by index.
        return logic_out(v.type == args[1].type && series_id_of(v) == series_id_of(args[1]) &&
                         index_of(v) == index_of(args[1]));
    case A_EQUAL: case A_STRICT_EQUAL: case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL:
    case A_GREATER: case A_LESSER: case A_GREATER_OR_EQUAL: case A_LESSER_OR_EQUAL:
    case A_MINIMUM: case A_MAXIMUM:
        return compare_series(args, action);
    case A_COMPLEMENT:
        if (!is_string_type(v.type)) raise_cannot_use(v.type, action);
        complement_series(v);
        return args;
    case A_RANDOM: return random_series(args);
    case A_HEAD: return index_out(args, 0);
    case A_TAIL: return index_out(args, tail);
    case A_HEAD_Q: return logic_out(clipped_index(v) == 0);
    case A_TAIL_Q: return logic_out(clipped_index(v) >= tail);
    case A_NEXT: return clipped_index(v) < tail ? index_out(args, int64_t{clipped_index(v)} + 1) : args;
    case A_BACK: return clipped_index(v) > 0 ? index_out(args, int64_t{clipped_index(v)} - 1) : args;
    case A_SKIP: {
        const int64_t n = index_argument(args[1]);
        // index_argument gives 1 for true and 2 for false, so true skips 0 units and false skips
        // 1.
        return index_out(args, clipped_index(v) + (args[1].type == T_LOGIC ? n - 1 : n));
    }
    case A_AT: {
        const int64_t n = index_argument(args[1]);
        // Positive positions count from 1, so both 1 and 0 stay at the index, 3 moves forward by 2
        // and -1 moves back by 1.
        return index_out(args, clipped_index(v) + (n > 0 ? n - 1 : n));
    }
    case A_INDEX_Q:
        set_integer(v, static_cast<int32_t>(clipped_index(v) + 1));
        return args;
    case A_PICK: return series_pick(args);
    case A_POKE: return series_poke(args);
    case A_FIRST: case A_SECOND: case A_THIRD: case A_FOURTH: case A_FIFTH:
    case A_SIXTH: case A_SEVENTH: case A_EIGHTH: case A_NINTH: case A_TENTH:
        // Depends on the ten ordinal actions having consecutive codes: A_THIRD minus A_FIRST is 2,
        // the offset from the index.
        return ordinal(args, static_cast<uint32_t>(action - A_FIRST));
    case A_LAST: return last_unit(args);
    case A_PATH: return series_path(args);
    case A_FIND:
    case A_SELECT: return series_find(args, action);
    case A_COPY: return copy_series_value(args);
    case A_INSERT:
    case A_CHANGE: return series_insert(args, action);
    case A_REMOVE: return remove_units(args);
    case A_CLEAR: return clear_units(args);
    case A_TRIM:
        if (is_block_type(v.type)) raise_cannot_use(v.type, action);
        return series_trim(args);
    case A_SORT: return series_sort(args);
    default: raise_cannot_use(v.type, action);
    }
}

}  // namespace

// tail, insert and head come first: a loop that builds a series runs them
// on every turn (append is head of an insert at the tail), and here they
// cost a test each instead of the general switch; so does length?, which a
// loop over rows tests on every row.
Value* series_type_dispatch(Value* args, int action) {
    if (action == A_TAIL) {
        set_index(args[0], series_of(args[0])->tail);
        return args;
    }
    if (action == A_INSERT) return series_insert(args, action);
    if (action == A_HEAD) {
        set_index(args[0], 0);
        return args;
    }
    if (action == A_LENGTH_Q) {
        // Counts the units from the index to the tail, not the whole series.
        set_integer(args[0], static_cast<int32_t>(series_length(args[0])));
        return args;
    }
    return series_action(args, action);
}
