// Serialized values named by their first word.
#include "runtime/construct.h"

#include <cstring>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/hash_index.h"
#include "runtime/image_pixels.h"
#include "runtime/list_nodes.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"
#include "runtime/types/struct.h"

namespace {

// The datatype a word names, or T_MAX. Read by spelling, so that it needs
// no datatype words.
uint8_t named_datatype(uint32_t symbol) {
    const Series* name = symbol_name(symbol);
    // The shortest name accepted is one character and the closing "!"; the test also keeps the
    // read at `tail - 1` inside the series.
    if (name->tail < 2 || *bytes_at(name, name->tail - 1) != '!') return T_MAX;
    const uint32_t length = name->tail - 1;
    for (uint8_t t = 0; t < T_MAX; t++) {
        const char* type_name = datatype_name_table[t];
        // Lengths must agree first, because the comparison stops after `length` characters:
        // otherwise `set!` would match the start of "set-word".
        if (std::strlen(type_name) == length && str_nicmp(reinterpret_cast<const char*>(bytes_at(name, 0)), type_name, length) == 0)
            return t;
    }
    return T_MAX;
}

// The series of `source` with datatype `type` and the 1-based index an
// optional integer gives; false when there is no source of the family.
bool reindexed_series(Value& out, uint8_t type, const Value* rest, uint32_t n) {
    if (n < 1) return false;
    const Value& source = rest[0];
    const bool strings = is_string_type(type);
    // String types may be retyped into one another, but a block form takes nothing except a plain
    // block as its source.
    if (strings ? !is_string_type(source.type) : source.type != T_BLOCK) return false;
    int64_t index = 0;
    // Widened to 64 bits so that subtracting 1 cannot overflow, then clamped to the series: with
    // "abc", 3 gives index 2, 0 gives the head and 9 gives the tail, 3.
    if (n >= 2 && rest[1].type == T_INTEGER) index = static_cast<int64_t>(as_integer(rest[1])) - 1;
    if (index < 0) index = 0;
    const uint32_t tail = series_of(source)->tail;
    if (index > tail) index = tail;
    out = source;
    out.type = type;
    set_index(out, static_cast<uint32_t>(index));
    return true;
}

// A series form whose source is of another family reads as the bracketed
// values themselves.
bool source_of_other_family(uint8_t type, const Value* rest, uint32_t n) {
    // A form with no values is not claimed here; it goes on to reindexed_series, which refuses it.
    if (n < 1) return false;
    return is_string_type(type) ? !is_string_type(rest[0].type) : rest[0].type != T_BLOCK;
}

}  // namespace

bool construct_serialized(Value& out, Series* block) {
    const Value* first = block_at(block, 0);
    // For an empty block the tail test ends the condition before `first` is read.
    if (block->tail == 0 || first->type != T_WORD) return false;
    const uint32_t symbol = word_symbol(*first);
    // When the first word stands alone, this points past the last value, so `n` has to be tested
    // before `rest` is read.
    const Value* rest = block_at(block, 1);
    const uint32_t n = block->tail - 1;
    // `none!` is caught here, ahead of the datatype lookup, since the switch below has no case for
    // it.
    if (symbol_is(symbol, "none") || symbol_is(symbol, "none!")) {
        set_none(out);
        return true;
    }
    if (symbol_is(symbol, "true") || symbol_is(symbol, "false")) {
        set_logic(out, symbol_is(symbol, "true"));
        return true;
    }
    const uint8_t type = named_datatype(symbol);
    // Has to come before the switch, where the series cases would refuse such a source. `#[string!
    // 5]` becomes the block [string! 5], its type word included.
    if (type != T_MAX && (is_string_type(type) || is_block_type(type)) && source_of_other_family(type, rest, n)) {
        set_series(out, T_BLOCK, series_id(block));
        return true;
    }
    switch (type) {
    case T_UNSET:
        set_unset(out);
        return true;
    case T_DATATYPE: {
        if (n < 1 || rest[0].type != T_WORD) return false;
        const uint8_t named = named_datatype(word_symbol(rest[0]));
        if (named == T_MAX) return false;
        set_datatype(out, named);
        return true;
    }
    case T_FUNCTION:
        if (n < 2 || rest[0].type != T_BLOCK || rest[1].type != T_BLOCK) return false;
        out = *make_function(rest[0], rest[1], global_context);
        return true;
    case T_OBJECT:
        if (n < 1 || rest[0].type != T_BLOCK) return false;
        out = *make_object(&rest[0], base_object, 0, OBJECT_PAIRS);
        return true;
    case T_BITSET:
        if (n < 1 || rest[0].type != T_BINARY) return false;
        out = rest[0];
        out.type = T_BITSET;
        return true;
    case T_STRING:
    case T_ISSUE:
    case T_BINARY:
    case T_FILE:
    case T_EMAIL:
    case T_URL:
    case T_TAG:
    case T_BLOCK:
    case T_PAREN:
    case T_PATH:
    case T_SET_PATH:
    case T_LIT_PATH:
        return reindexed_series(out, type, rest, n);
    case T_HASH:
        // Built as a plain block first, so the source must be a block and the index is already
        // clamped when the conversion rewrites `out` in place.
        if (!reindexed_series(out, T_BLOCK, rest, n)) return false;
        make_hash_index(out);
        return true;
    case T_LIST:
        if (!reindexed_series(out, T_BLOCK, rest, n)) return false;
        make_list(out);
        return true;
    case T_IMAGE:
        return make_image_from_block(rest, out) != nullptr;
    case T_STRUCT:
        if (n < 2) return false;
        out = *make_struct(rest[0], rest[1]);
        return true;
    // Reached by T_MAX, when the word names no datatype, and by datatypes without a serialized
    // form here, such as integer!.
    default:
        return false;
    }
}
