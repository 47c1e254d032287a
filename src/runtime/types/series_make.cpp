// make and to of the string and block types. A conversion always makes a new
// series; the source's index is clipped to its tail first.
#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"
#include "runtime/types/series_actions.h"

namespace {

// How a block of words and strings joins into an address, a file, a url or an issue.
struct JoinRule {
    uint8_t type;
    // A source with fewer is rejected by joined. Two are needed where the separator after the
    // first value is what marks the datatype.
    uint32_t minimum;  // values needed
    const char* first;  // after the first value
    const char* later;  // between the later values
};

// For the values a, b and c the rules give a/b/c as a file! and abc as an issue!.
constexpr JoinRule join_table[] = {
    {T_EMAIL, 2, "@", "."},
    {T_FILE, 1, "/", "/"},
    {T_URL, 2, "://", "/"},
    {T_ISSUE, 1, "", ""},
};

const JoinRule* join_rule(uint8_t type) {
    for (const JoinRule& r : join_table)
        if (r.type == type) return &r;
    // Null means the datatype has no joining rule, and make_series_value goes on to its general
    // cases.
    return nullptr;
}

// A view of the units from a value's index to the tail. It borrows the series and copies nothing.
struct Part {
    const Series* series;
    uint32_t index;
    uint32_t length;
};

Part part_of(const Value& v) {
    const Series* s = series_of(v);
    const uint32_t index = std::min(index_of(v), s->tail);
    // Since the index was clipped to the tail, the subtraction cannot wrap; a stale index gives
    // length 0.
    return Part{s, index, s->tail - index};
}

// The values of a list in list order.
Value* list_values(Value* args, uint8_t type, const Value& list) {
    const std::vector<uint32_t> nodes = list_nodes_in_order(list);
    // One cell more than the values, for the end marker that must follow them. The tail does not
    // count it.
    Series* out = make_series(static_cast<uint32_t>(nodes.size()) + 1, sizeof(Value));
    const Series* cells = series_of(list);
    // Node numbers start at 2, so node 2 has its value in cell 0 and node 5 in cell 3.
    for (uint32_t k = 0; k < nodes.size(); k++) *block_at(out, k) = *block_at(cells, nodes[k] - 2);
    out->tail = static_cast<uint32_t>(nodes.size());
    set_end(*block_at(out, out->tail));
    set_series(args[0], type, series_id(out));
    return args;
}

// Overwrites cell 0, which held the target datatype or prototype, so the type must have been read
// from it earlier.
Value* series_out(Value* args, uint8_t type, Series* s) {
    set_series(args[0], type, series_id(s));
    return args;
}

Value* text_out(Value* args, uint8_t type, const void* bytes, uint32_t length) {
    return series_out(args, type, make_bytes(bytes, length));
}

Value* copy_as(Value* args, uint8_t type, const Value& source) {
    const Part p = part_of(source);
    if (is_string_type(type)) return text_out(args, type, bytes_at(p.series, p.index), p.length);
    // A path! has to begin with a word, which also rules out an empty source. The length is tested
    // first so that no cell is read at the tail.
    if (type == T_PATH && (p.length == 0 || !is_word_type(block_at(p.series, p.index)->type)))
        raise_invalid_arg(source);
    return series_out(args, type, p.length ? copy_block(p.series, p.index, p.length, false) : make_block(nullptr, 0));
}

Value* scanned(Value* args, uint8_t type, const Value& source) {
    const Part p = part_of(source);
    const Value block = *scan_source(bytes_at(p.series, p.index), p.length);
    // The scanned block's series is adopted under the requested block type, with no second copy.
    return series_out(args, type, series_of(block));
}

Value* formed_values(Value* args, const Value& source) {
    const Part p = part_of(source);
    Series* out = make_bytes(nullptr, 0);
    for (uint32_t k = 0; k < p.length; k++) form_value(*block_at(p.series, p.index + k), out);
    return series_out(args, T_STRING, out);
}

Value* bytes_of_integers(Value* args, const Value& source) {
    const Part p = part_of(source);
    // Every cell is checked before the result is allocated, and the error carries the offending
    // cell, not the block. The copying loop can then read integers without testing.
    for (uint32_t k = 0; k < p.length; k++) {
        const Value& cell = *block_at(p.series, p.index + k);
        if (cell.type != T_INTEGER) raise_invalid_arg(cell);
    }
    Series* out = make_series(p.length + 1, 1);
    // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
    for (uint32_t k = 0; k < p.length; k++)
        *bytes_at(out, k) = static_cast<uint8_t>(as_integer(*block_at(p.series, p.index + k)) & 0xFF);
    out->tail = p.length;
    term_series(out);
    return series_out(args, T_BINARY, out);
}

void append_text_of(Series* out, const Value& v) {
    if (is_word_type(v.type)) {
        const Series* name = symbol_name(word_symbol(v));
        append_series(out, bytes_at(name, 0), name->tail);
    } else if (is_string_type(v.type)) {
        const Part p = part_of(v);
        append_series(out, bytes_at(p.series, p.index), p.length);
    } else {
        // Numbers and nested blocks are not turned into text for a join; they raise an error.
        raise_invalid_arg(v);
    }
}

bool ends_with_slash(const Series* s) { return s->tail > 0 && *bytes_at(s, s->tail - 1) == '/'; }

Value* joined(Value* args, const JoinRule& rule, const Value& source) {
    const Part p = part_of(source);
    if (p.length < rule.minimum) raise_invalid_arg(source);
    Series* out = make_bytes(nullptr, 0);
    for (uint32_t k = 0; k < p.length; k++) {
        if (k > 0) {
            // With k as 1 the separator follows the first value; from 2 on it is the later one.
            const char* separator = k == 1 ? rule.first : rule.later;
            // A file! part that already ends in a slash gets no second one: "dir/" and "x" join as
            // "dir/x". Other datatypes take their separator regardless.
            if (!(rule.type == T_FILE && ends_with_slash(out))) append_cstr(out, separator);
        }
        append_text_of(out, *block_at(p.series, p.index + k));
    }
    return series_out(args, rule.type, out);
}

// An empty series with room for the units a number asks for (none or below 0: 1).
Value* empty_with_room(Value* args, uint8_t type, const Value& source) {
    int64_t n;
    if (source.type == T_INTEGER)
        n = as_integer(source);
    else if (source.type == T_DECIMAL)
        n = index_argument(source);
    else if (source.type == T_NONE)
        n = 1;
    else
        raise_invalid_arg(source);
    // Only negative numbers are replaced; 0 is kept and leaves room for the one extra unit added
    // below.
    if (n < 0) n = 1;
    if (is_string_type(type)) {
        Series* s = make_series(static_cast<uint32_t>(n) + 1, 1);
        return series_out(args, type, s);
    }
    Series* s = make_series(static_cast<uint32_t>(n) + 1, sizeof(Value));
    // An empty block still needs its end marker, in the cell at the tail.
    set_end(*block_at(s, 0));
    return series_out(args, type, s);
}

}  // namespace

std::vector<uint32_t> list_nodes_in_order(const Value& list) {
    constexpr uint32_t removed = 0xFFFFFFFF;
    std::vector<uint32_t> nodes;
    // A list without links has no nodes, so the answer is empty and no link series is looked up.
    if (list_links_id(list) == 0) return nodes;
    const Series* links = series_at(list_links_id(list));
    const Series* cells = series_of(list);
    // Follows the next links from the list's current node until node 0, so nodes before the
    // current one are not included.
    for (uint32_t node = list_node(list); node != 0;) {
        uint32_t link[2];  // next, previous
        // Numbers 0 and 1 are never valid nodes, and each node needs both a link and a cell.
        // Having collected as many nodes as there are links means the chain runs in a circle, and
        // this bound ends the walk.
        if (node < 2 || node >= links->tail || node - 2 >= cells->tail || nodes.size() >= links->tail)
            raise_error_arg(ERR_PAST_END, list);
        std::memcpy(link, unit_at(links, node), sizeof link);
        // A removed node carries the mark in its previous link; meeting one raises the error
        // instead of following a dead chain.
        if (link[1] == removed) raise_error_arg(ERR_PAST_END, list);
        nodes.push_back(node);
        node = link[0];
    }
    return nodes;
}

// The tests run from special to general, so their order matters: a copy within the same kind comes
// first, then pairings with a conversion of their own, and last the fallbacks that tell make from
// to.
Value* make_series_value(Value* args, int action) {
    // A list! is built as a block!; the list! dispatcher links it.
    uint8_t type = args[0].type == T_DATATYPE ? datatype_of(args[0]) : args[0].type;
    if (type == T_LIST) type = T_BLOCK;
    const Value source = args[1];
    // Until series_out stores it in cell 0, a new series is known only through local pointers, so
    // the hold spans the whole conversion.
    GcHold hold;
    // A list! is kept apart because its values follow the links, not the order of its cells;
    // list_values handles it.
    const bool source_block = is_block_type(source.type) && source.type != T_LIST;
    if (source.type == type || (source_block && is_block_type(type))) return copy_as(args, type, source);
    if (type == T_BINARY && source.type == T_BITSET) {
        const Part p = part_of(source);
        return text_out(args, T_BINARY, bytes_at(p.series, p.index), p.length);
    }
    if (type == T_BINARY && source.type == T_IMAGE) return series_out(args, T_BINARY, image_to_binary(source));
    if (type == T_BINARY && source.type == T_TUPLE)
        return text_out(args, T_BINARY, tuple_parts(source), tuple_length(source));
    if (is_string_type(type) && source.type == T_WORD) {
        const Series* name = symbol_name(word_symbol(source));
        return text_out(args, type, bytes_at(name, 0), name->tail);
    }
    // Text becomes a block by being scanned, but passes to another string type byte for byte.
    if (is_string_type(source.type)) {
        if (is_block_type(type)) return scanned(args, type, source);
        return copy_as(args, type, source);
    }
    if (source.type == T_LIST && is_block_type(type)) return list_values(args, type, source);
    if (source.type == T_CHAR && type == T_STRING) {
        const auto c = static_cast<uint8_t>(as_char(source));
        return text_out(args, T_STRING, &c, 1);
    }
    if (source_block) {
        if (type == T_STRING) return formed_values(args, source);
        if (type == T_BINARY) return bytes_of_integers(args, source);
        if (const JoinRule* rule = join_rule(type)) return joined(args, *rule, source);
    }
    // For what remains, make reads the source as a size and to converts it: make of string! with 5
    // gives an empty string with room for 5, to gives "5", and to of block! gives a block holding
    // 5.
    if (action == A_MAKE) return empty_with_room(args, type, source);
    if (is_string_type(type)) return series_out(args, type, form_value(source));
    return series_out(args, type, make_block(&source, 1));
}
