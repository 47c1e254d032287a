// Datatype values, pseudo-type ranges and the dispatchers' shared errors.
#include "runtime/datatypes.h"

#include <string>

#include "runtime/errors.h"
#include "runtime/symbols.h"

// Turns datatype numbers into names, words, ranges and bit sets, and raises errors the type
// dispatchers share. intern_datatype_words must run before an error names a type, because the
// error helpers build their words from `datatype_symbols`. Pseudo-types stand for a range of
// numbers, which set_datatype_value stores in the value and typeset_of expands into bits.
const char* const datatype_name_table[T_MAX] = {
    "end", "unset", "error", "datatype", "context", "native", "action", "routine", "op", "function",
    "object", "struct", "library", "port", "any-type", "any-word", "any-function", "number", "series",
    "any-string", "any-block", "symbol", "word", "set-word", "get-word", "lit-word", "refinement",
    "none", "logic", "integer", "decimal", "money", "time", "date", "char", "pair", "event", "tuple",
    "bitset", "string", "issue", "binary", "file", "email", "url", "tag", "image", "block", "paren",
    "path", "set-path", "lit-path", "hash", "list",
};

// Indexed by type number less T_ANY_TYPE, so the rows must keep the order of the pseudo-types:
// number! is 17, and 17 - 14 picks row 3. Both bounds are inclusive.
const TypeRange typeset_ranges[T_ANY_BLOCK - T_ANY_TYPE + 1] = {
    {1, 53},                  // any-type!
    {T_WORD, T_REFINEMENT},   // any-word!
    {T_NATIVE, T_FUNCTION},   // any-function!
    {T_INTEGER, T_DECIMAL},   // number!: money! is not a number
    {T_STRING, T_LIST},       // series!: bitset! is not a series
    {T_STRING, T_TAG},        // any-string!
    {T_BLOCK, T_LIST},        // any-block!
};

uint32_t action_name_table[ACTION_NAME_COUNT];
uint32_t datatype_symbols[T_MAX];

void intern_datatype_words() {
    for (int n = 0; n < T_MAX; ++n) datatype_symbols[n] = intern_symbol((std::string(datatype_name_table[n]) + "!").c_str());
}

void set_datatype_value(Value& v, uint8_t n) {
    if (is_pseudo_type(n)) {
        const TypeRange& r = typeset_ranges[n - T_ANY_TYPE];
        set_datatype_range(v, n, r.low, r.high);
    } else {
        set_datatype(v, n);
    }
}

void raise_cannot_use(uint8_t type, int action) {
    Value action_word;
    // An action number outside the table, or 0, gives a word with symbol 0 instead of a read out
    // of bounds.
    set_unbound_word(action_word, T_WORD, action > 0 && action < ACTION_NAME_COUNT ? action_name_table[action] : 0);
    if (type == T_PORT) raise_error_arg(ERR_BAD_PORT_ACTION, action_word);
    Value type_word;
    set_unbound_word(type_word, T_WORD, type < T_MAX ? datatype_symbols[type] : 0);
    raise_error_args(ERR_CANNOT_USE, action_word, type_word);
}

void raise_type_words_error(int code, uint8_t type1, uint8_t type2) {
    Value first;
    set_unbound_word(first, T_WORD, datatype_symbols[type1]);
    // Type 0 is "end", which frees it to mean that there is no second type to report.
    if (type2 == 0) raise_error_arg(code, first);
    Value second;
    set_unbound_word(second, T_WORD, datatype_symbols[type2]);
    raise_error_args(code, first, second);
}

Value* default_type_dispatch(Value* args, int action) { raise_cannot_use(args[0].type, action); }

uint64_t typeset_of(const Value& types) {
    uint64_t set = 0;
    const Series* s = series_of(types);
    for (uint32_t i = index_of(types); i < s->tail; i++) {
        const Value& t = *block_at(s, i);
        // Values that are not datatypes are skipped, so they add nothing to the set.
        if (t.type != T_DATATYPE) continue;
        const uint8_t n = datatype_of(t);
        if (!is_pseudo_type(n)) {
            if (n < T_MAX) set |= uint64_t{1} << n;
            continue;
        }
        const TypeRange& r = typeset_ranges[n - T_ANY_TYPE];
        // Bit n stands for type n, and 54 types fit in 64 bits. number! sets bits 29 and 30;
        // listing integer! beside it changes nothing, as bits are merged with OR.
        for (uint32_t type = r.low; type <= r.high && type < T_MAX; type++) set |= uint64_t{1} << type;
    }
    return set;
}
