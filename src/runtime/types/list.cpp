// list!: a block whose values are chained by a link series, so inserting and
// removing in the middle moves no values. The value stands at a node, not
// at a cell index; node 0 is the tail.
#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/list_nodes.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/series_key.h"
#include "runtime/series_types.h"

namespace {

// Argument cells of the actions served here, in the order of their specs.
enum FindArg { F_VALUE = 1, F_PART, F_RANGE, F_ONLY, F_CASE, F_ANY, F_WITH, F_WILD, F_SKIP, F_SIZE, F_MATCH, F_TAIL,
               F_LAST, F_REVERSE };
// Insert and change share this layout. Numbering starts at 1 because args[0] holds the list.
enum InsertArg { I_VALUE = 1, I_PART, I_RANGE, I_ONLY, I_DUP, I_COUNT };
enum RandomArg { R_SEED = 1, R_SECURE, R_ONLY };

bool flag(const Value& v) { return is_truthy(v); }

// An index or step count: an integer!, a truncated decimal!, or logic (true 1, false 2).
int64_t position_number(const Value& v) {
    switch (v.type) {
    case T_INTEGER: return as_integer(v);
    case T_DECIMAL: return decimal_to_integer(as_decimal(v));
    case T_LOGIC: return as_logic(v) ? 1 : 2;
    default: raise_invalid_arg(v);
    }
}

// Walks n steps (forward along next, backward along prev); answers the steps
// that could not be taken. Forward walks may end at the tail (0); backward
// walks stop at the first node.
int64_t walk(const Value& list, uint32_t& at, int64_t n) {
    for (; n > 0 && at != 0; n--) at = list_next(list, at);
    for (; n < 0; n++) {
        const uint32_t prev = at == 0 ? list_last(list) : list_prev(list, at);
        if (prev == 0) break;
        at = prev;
    }
    return n;
}

// The node an index names from the current node, 0 when it lies past either end.
uint32_t node_at_index(const Value& list, int64_t n) {
    uint32_t at = list_node(list);
    if (n > 0) return walk(list, at, n - 1) == 0 ? at : 0;
    if (n < 0) return walk(list, at, n) == 0 ? at : 0;
    return 0;
}

// The node to is not counted itself; passing 0 counts through to the tail. The cost grows with the
// distance, as no length is read from anywhere.
uint32_t count_nodes(const Value& list, uint32_t from, uint32_t to) {
    uint32_t n = 0;
    for (uint32_t at = from; at != to && at != 0; at = list_next(list, at)) n++;
    return n;
}

// The values a find, insert or change works with, as a block series takes
// them; a /part range limits a series value.
std::vector<Value> key_values(const Value& list, const Value& value, bool only, const Value* range = nullptr) {
    Value v = value;
    uint32_t limit = 0;
    // The length is measured on the copy v, which make_key then also receives; without a range it
    // gets a null limit, not a limit of 0.
    if (range) limit = part_length(v, *range);
    SeriesKey key;
    make_key(key, T_BLOCK, series_id_of(list), v, only, range ? &limit : nullptr);
    // The cells are copied out, so keys taken from the very list being edited do not change while
    // its nodes are written.
    return key.length ? std::vector<Value>(key.cells, key.cells + key.length) : std::vector<Value>{};
}

// Repositions the list value in its own argument cell; the nodes and their links are not touched.
Value* list_result(Value* args, uint32_t node) {
    set_list_node(args[0], node);
    return args;
}

// The answer lives in the shared result_value cell, so it must be used or copied before another
// action writes there. copy_action relies on this and reads the cell directly.
Value* new_list(const std::vector<Value>& values) {
    make_list_of(*result_value, values.data(), static_cast<uint32_t>(values.size()));
    return result_value;
}

// A negative limit means no limit, while 0 gives an empty vector. The values come in link order,
// which need not be the order of their cells.
std::vector<Value> values_from(const Value& list, uint32_t node, int64_t limit = -1) {
    std::vector<Value> out;
    for (uint32_t at : list_nodes_from(list, node)) {
        if (limit >= 0 && static_cast<int64_t>(out.size()) >= limit) break;
        out.push_back(*list_cell(list, at));
    }
    return out;
}

Value* compare_action(Value* args, int action) {
    const Value& b = args[1];
    if (b.type != T_LIST) {
        if (action == A_SAME || action == A_EQUAL || action == A_STRICT_EQUAL) return false_value;
        if (action == A_NOT_EQUAL || action == A_STRICT_NOT_EQUAL) return true_value;
        raise_type_words_error(ERR_EXPECT_SET, T_LIST, b.type);
    }
    // The dispatcher has checked the node of args[0] only, so the second list is checked here
    // before its node is used.
    check_list_node(b);
    // Sameness is one link series and one node, so two lists with equal contents are still not the
    // same.
    if (action == A_SAME)
        return list_links_id(args[0]) == list_links_id(b) && list_node(args[0]) == list_node(b) ? true_value
                                                                                                : false_value;
    const bool is_case = action == A_STRICT_EQUAL || action == A_STRICT_NOT_EQUAL;
    const int d = compare_lists(args[0], b, is_case);
    bool answer;
    switch (action) {
    case A_EQUAL:
    case A_STRICT_EQUAL: answer = d == 0; break;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL: answer = d != 0; break;
    case A_GREATER: answer = d > 0; break;
    case A_LESSER: answer = d < 0; break;
    case A_GREATER_OR_EQUAL: answer = d >= 0; break;
    case A_LESSER_OR_EQUAL: answer = d <= 0; break;
    // On a tie both minimum and maximum answer the first operand, as a pointer to its argument
    // cell rather than a copy.
    case A_MINIMUM: return d <= 0 ? &args[0] : &args[1];
    default: return d >= 0 ? &args[0] : &args[1];  // A_MAXIMUM
    }
    return answer ? true_value : false_value;
}

Value* random_action(Value* args) {
    const bool secure = flag(args[R_SECURE]);
    std::vector<Value> values = values_from(args[0], list_node(args[0]));
    if (flag(args[R_ONLY])) {
        // Must come before the draw, which would otherwise take a remainder by zero.
        if (values.empty()) return none_value;
        *result_value = values[random_number(secure) % values.size()];
        return result_value;
    }
    const auto n = static_cast<uint32_t>(values.size());
    // Each position k draws from the values not yet placed, k to n - 1: with three values the
    // choices number 3, 2 and 1. The divisor n - k never falls below 1. Only the copied values are
    // shuffled, so the source list keeps its order.
    for (uint32_t k = 0; k < n; k++) std::swap(values[k], values[k + random_number(secure) % (n - k)]);
    return new_list(values);
}

Value* make_action(Value* args, int action) {
    const Value& source = args[1];
    if (source.type == T_LIST) {
        check_list_node(source);
        return new_list(values_from(source, list_node(source)));
    }
    // With only false, a block source contributes its values one by one instead of becoming a
    // single nested value.
    if (is_block_type(source.type)) return new_list(key_values(args[0], source, false));
    if (action == A_MAKE) {
        if (source.type != T_NONE && source.type != T_INTEGER) raise_invalid_arg(source);
        // A count of zero or less, like none, asks for no room; the series is still made with one
        // cell more, so 10 asks for 11.
        const int32_t room = source.type == T_INTEGER && as_integer(source) > 0 ? as_integer(source) : 0;
        GcHold hold;
        set_series(*result_value, T_BLOCK, series_id(make_series(static_cast<uint32_t>(room) + 1, sizeof(Value))));
        make_list(*result_value);
        return result_value;
    }
    // Any other source is first converted by the block type's own dispatch, on a frame built like
    // an ordinary to call. The answer is copied into block at once, because new_list later writes
    // to result_value.
    Value frame[3] = {Value{}, source, Value{}};
    set_datatype_value(frame[0], T_BLOCK);
    const Value block = *datatype_action_table[T_BLOCK](frame, A_TO);
    if (!is_block_type(block.type)) raise_invalid_arg(source);
    return new_list(key_values(args[0], block, false));
}

Value* copy_action(Value* args) {
    Value& list = args[0];
    const int64_t n = flag(args[1]) ? list_part_length(list, args[2]) : -1;
    new_list(values_from(list, list_node(list), n));
    // Runs after new_list has filled result_value, so the deep copy works on the new list's series
    // and not on the source's.
    if (flag(args[3])) copy_values_deep(series_of(*result_value));
    return result_value;
}

Value* path_action(Value* args) {
    Value& list = args[0];
    const Value& selector = args[1];
    // An unset third cell marks a read; any other value is stored and becomes the answer. Past
    // either end, a read by position gives none but a store raises an error.
    const bool store = args[2].type != T_UNSET;
    if (selector.type == T_INTEGER || selector.type == T_DECIMAL || selector.type == T_LOGIC) {
        const uint32_t node = node_at_index(list, position_number(selector));
        if (!store) {
            if (node == 0) return none_value;
            *result_value = *list_cell(list, node);
            return result_value;
        }
        if (node == 0) raise_error_arg(ERR_PAST_END, list);
        *list_cell(list, node) = args[2];
        return &args[2];
    }
    // Any other selector is looked up as a value, and the node after the match is the target: in a
    // 1 b 2 the selector b reaches 2. A match at the last node has nothing after it and fails like
    // no match.
    const uint32_t match = list_find(list, list_node(list), -1, &selector, 1, false, false, false, 1);
    const uint32_t after = match ? list_next(list, match) : 0;
    if (after == 0) raise_error_arg(ERR_INVALID_PATH, selector);
    if (store) {
        *list_cell(list, after) = args[2];
        return &args[2];
    }
    *result_value = *list_cell(list, after);
    return result_value;
}

// find and select: the search from the current node, /match and /tail as for blocks.
Value* find_action(Value* args, int action) {
    Value& list = args[0];
    const std::vector<Value> keys = key_values(list, args[F_VALUE], flag(args[F_ONLY]));
    if (keys.empty()) return none_value;
    const int64_t range = flag(args[F_PART]) ? list_part_length(list, args[F_RANGE]) : -1;
    const uint32_t c = list_node(list);
    const bool is_case = flag(args[F_CASE]);
    // A size of 1 or less counts as no records, which also keeps the remainder by record below
    // from dividing by zero.
    const uint32_t record = flag(args[F_SKIP]) && as_integer(args[F_SIZE]) > 1 ? as_integer(args[F_SIZE]) : 1;
    const auto count = static_cast<uint32_t>(keys.size());
    // These four refinements are honoured for find only; select leaves them all false.
    const bool match = action == A_FIND && flag(args[F_MATCH]);
    const bool tail = action == A_FIND && flag(args[F_TAIL]);
    const bool last = action == A_FIND && flag(args[F_LAST]);
    const bool reverse = action == A_FIND && flag(args[F_REVERSE]);

    uint32_t found;
    if (match) {
        // Only the first candidate of the search counts: the current node, or
        // searching backwards the last one that leaves room for the keys.
        std::vector<uint32_t> nodes;
        if (reverse) {
            for (uint32_t at = list_first(list); at != c && at != 0; at = list_next(list, at)) nodes.push_back(at);
        } else {
            nodes = list_nodes_from(list, c);
            if (range >= 0 && static_cast<uint64_t>(range) < nodes.size()) nodes.resize(static_cast<size_t>(range));
        }
        // Guards the unsigned subtraction below. As keys is not empty, it also ensures that
        // nodes[at] exists.
        if (nodes.size() < count) return none_value;
        const size_t final_start = nodes.size() - count;
        // Rounds the last possible start down to a record boundary: 7 nodes, 2 keys and records of
        // 3 give a final start of 5, then 5 - 2 = 3.
        const size_t at = last || reverse ? final_start - final_start % record : 0;
        found = list_find(list, nodes[at], count, keys.data(), count, is_case, false, false, 1);
        // With /tail the match must also end the list, and the answer is then the start of the
        // match; without it the answer is the node after the match.
        if (found == 0 || (tail && list_next(list, nodes[at + count - 1]) != 0)) return none_value;
        uint32_t after = found;
        if (!tail) walk(list, after, count);
        return list_result(args, after);
    }
    found = list_find(list, c, range, keys.data(), count, is_case, last, reverse, record);
    if (found == 0) return none_value;
    uint32_t after = found;
    walk(list, after, count);
    if (action == A_FIND) return list_result(args, tail ? after : found);
    if (record == 1) {
        if (after == 0) return none_value;
        *result_value = *list_cell(list, after);
        return result_value;
    }
    // With records, select answers the rest of the record as a new list: a size of 3 takes the two
    // values after the key, and fewer than two left gives none.
    const std::vector<Value> rest = values_from(list, after, record - 1);
    if (rest.size() < record - 1) return none_value;
    return new_list(rest);
}

uint32_t dup_count(const Value* args) {
    if (!flag(args[I_DUP])) return 1;
    const Value& n = args[I_COUNT];
    // The last arm never yields its 0, since the raise leaves the function; the comma only gives
    // the arm a number type.
    const int64_t count = n.type == T_INTEGER ? as_integer(n) : n.type == T_DECIMAL ? decimal_to_integer(as_decimal(n))
                                                                                    : (raise_invalid_arg(n), 0);
    // A count of zero or less becomes 0, so nothing is written, unlike the 1 used when /dup is
    // absent.
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// True when the range is a position in the value's own series. change_action then lets /part
// shorten the new value; otherwise it measures how much of the list is replaced.
bool limits_the_value(const Value& value, const Value& range) {
    return range.type == value.type && is_series_type(range.type) && series_id_of(range) == series_id_of(value);
}

Value* insert_action(Value* args) {
    Value& list = args[0];
    const std::vector<Value> key =
        key_values(list, args[I_VALUE], flag(args[I_ONLY]), flag(args[I_PART]) ? &args[I_RANGE] : nullptr);
    // The key goes in once, along with the total number of values wanted: 3 values duplicated
    // twice give 6. The 64-bit product of two 32-bit numbers cannot wrap.
    list_insert_before(list, list_node(list), key.data(), static_cast<uint32_t>(key.size()),
                       uint64_t{key.size()} * dup_count(args));
    return args;
}

Value* change_action(Value* args) {
    Value& list = args[0];
    const bool on_value = flag(args[I_PART]) && limits_the_value(args[I_VALUE], args[I_RANGE]);
    const std::vector<Value> key =
        key_values(list, args[I_VALUE], flag(args[I_ONLY]), on_value ? &args[I_RANGE] : nullptr);
    const bool part = flag(args[I_PART]) && !on_value;
    const uint32_t replaced = part ? list_part_length(list, args[I_RANGE]) : 0;
    // The key repeated, never spelt out: a huge count must meet the size check.
    const uint64_t total = uint64_t{key.size()} * dup_count(args);
    uint32_t at = list_node(list);
    uint64_t written = 0;
    // Existing nodes are overwritten first, cycling through the key, until the values, the nodes
    // or the replaced part run out. An empty key makes total 0, so the remainder by key.size() is
    // never reached.
    for (; written < total && at != 0 && (!part || written < replaced); written++) {
        *list_cell(list, at) = key[written % key.size()];
        at = list_next(list, at);
    }
    if (written < total) {
        std::vector<Value> rest = key;  // the key from the value written next
        // Insertion has to resume where overwriting stopped. With key a b c and 4 values written,
        // 4 % 3 = 1, so rest becomes b c a and the next value is b.
        std::rotate(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(written % key.size()), rest.end());
        list_insert_before(list, at, rest.data(), static_cast<uint32_t>(rest.size()), total - written);
    } else if (part && written < replaced) {
        // The part was longer than the new values: replacing 5 nodes with 2 values removes the 3
        // left over. The value then stands after the changed part.
        at = list_remove_nodes(list, at, replaced - static_cast<uint32_t>(written));
    }
    return list_result(args, at);
}

Value* list_edit(Value* args, int action) {
    switch (action) {
    case A_FIND:
    case A_SELECT: return find_action(args, action);
    case A_INSERT: return insert_action(args);
    // Serves change, so another action routed here from list_type_dispatch needs a case of its
    // own.
    default: return change_action(args);
    }
}

Value* value_or_past_end(const Value& list, uint32_t node) {
    if (node == 0) raise_error_arg(ERR_PAST_END, list);
    *result_value = *list_cell(list, node);
    return result_value;
}

}  // namespace

Value* list_type_dispatch(Value* args, int action) {
    // Handled before anything reads args[0] as a list, since make and to need not be given one
    // there.
    if (action == A_MAKE || action == A_TO) return make_action(args, action);
    Value& list = args[0];
    // These three find their node from the ends of the list, not from the current node, so they
    // skip its check.
    if (action != A_HEAD && action != A_TAIL && action != A_LAST) check_list_node(list);
    const uint32_t c = list_node(list);
    switch (action) {
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
    case A_GREATER:
    case A_LESSER:
    case A_GREATER_OR_EQUAL:
    case A_LESSER_OR_EQUAL:
    case A_MINIMUM:
    case A_MAXIMUM: return compare_action(args, action);
    case A_RANDOM: return random_action(args);
    case A_HEAD: return list_result(args, list_first(list));
    case A_TAIL: return list_result(args, 0);
    case A_HEAD_Q: return c == list_first(list) ? true_value : false_value;
    case A_TAIL_Q: return c == 0 ? true_value : false_value;
    case A_NEXT: return list_result(args, c ? list_next(list, c) : 0);
    case A_BACK: {
        const uint32_t prev = c ? list_prev(list, c) : list_last(list);
        // At the first node there is no previous one and the value stays put; in an empty list it
        // stays at the tail.
        return list_result(args, prev ? prev : c);
    }
    case A_SKIP: {
        // Logic maps to steps here, so true skips 0 and false skips 1.
        const int64_t n = args[1].type == T_LOGIC ? position_number(args[1]) - 1 : position_number(args[1]);
        uint32_t at = c;
        walk(list, at, n);
        return list_result(args, at);
    }
    case A_AT: {
        const int64_t n = position_number(args[1]);
        uint32_t at = c;
        // Indexes 0 and 1 both mean the current node, and 3 moves two steps. The steps left over
        // are ignored, so going too far stops at an end.
        walk(list, at, n > 0 ? n - 1 : n);
        return list_result(args, at);
    }
    case A_PICK: {
        const uint32_t node = node_at_index(list, position_number(args[1]));
        if (node == 0) return none_value;
        *result_value = *list_cell(list, node);
        return result_value;
    }
    case A_POKE: {
        const int64_t n = position_number(args[1]);
        // Index 0 writes to the current node, whereas pick answers none for it.
        const uint32_t node = node_at_index(list, n == 0 ? 1 : n);
        if (node == 0) raise_error_arg(ERR_PAST_END, list);
        *list_cell(list, node) = args[2];
        return args;
    }
    case A_INDEX_Q:
        // The position is counted from the first node, so at the tail of a three-node list it is
        // 4.
        set_integer(*integer_result, static_cast<int32_t>(count_nodes(list, list_first(list), c) + 1));
        return integer_result;
    case A_LENGTH_Q:
        set_integer(*integer_result, static_cast<int32_t>(count_nodes(list, c, 0)));
        return integer_result;
    case A_FIRST:
    case A_SECOND:
    case A_THIRD:
    case A_FOURTH:
    case A_FIFTH:
    case A_SIXTH:
    case A_SEVENTH:
    case A_EIGHTH:
    case A_NINTH:
    case A_TENTH: {
        uint32_t at = c;
        // Relies on A_FIRST to A_TENTH being numbered consecutively: A_THIRD gives two steps.
        const int64_t left = walk(list, at, action - A_FIRST);
        return value_or_past_end(list, left == 0 ? at : 0);
    }
    case A_LAST: return value_or_past_end(list, list_last(list));
    case A_PATH: return path_action(args);
    case A_FIND:
    case A_SELECT:
    case A_INSERT:
    case A_CHANGE: return list_edit(args, action);
    case A_COPY: return copy_action(args);
    case A_REMOVE: {
        const uint32_t n = flag(args[1]) ? list_part_length(list, args[2]) : 1;
        // The node is read again after list_part_length instead of using c, so removal starts
        // wherever the value then stands.
        return list_result(args, list_remove_nodes(list, list_node(list), n));
    }
    case A_CLEAR: return list_result(args, list_remove_nodes(list, c, count_nodes(list, c, 0)));
    default: raise_cannot_use(T_LIST, action);
    }
}
