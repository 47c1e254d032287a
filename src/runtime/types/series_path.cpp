// The path action on strings and blocks: the parts of an email address,
// joined file and url paths, units by number, and the value after a key.
#include <algorithm>

#include "boot_index.h"
#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"
#include "runtime/types/operand_rules.h"
#include "runtime/types/series_actions.h"

namespace {

uint32_t clipped_index(const Value& v) { return std::min(index_of(v), series_of(v)->tail); }

bool is_boot_word(const Value& v, uint32_t boot_word) {
    return v.type == T_WORD && canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[boot_word]);
}

uint32_t find_at_sign(const Series* s, uint32_t from) {
    for (uint32_t k = from; k < s->tail; k++)
        if (*bytes_at(s, k) == '@') return k;
    return s->tail;
}

// The user is the text before the first "@", the host the text after it.
Value* email_part(Value* args, bool host) {
    GcHold hold;
    Value& v = args[0];
    Series* s = series_of(v);
    const uint32_t index = clipped_index(v);
    uint32_t at = find_at_sign(s, index);
    if (!is_setting(args[2])) {
        const uint32_t start = host ? std::min(at + 1, s->tail) : index;
        const uint32_t end = host ? s->tail : at;
        set_series(v, T_EMAIL, series_id(make_bytes(bytes_at(s, start), end - start)));
        return args;
    }
    // Formed before the address changes, in case the new value is the address itself.
    const Series* text = args[2].type == T_NONE ? nullptr : form_value(args[2]);
    if (host && at == s->tail) append_series(s, "@", 1);
    const uint32_t start = host ? at + 1 : index;
    const uint32_t end = host ? s->tail : at;
    remove_series(s, start, end - start);
    if (text) insert_series(s, start, bytes_at(text, 0), text->tail);
    return args;
}

// The text, one "/", then the formed selector without its own leading "/".
Value* join_path(Value* args) {
    GcHold hold;
    Value& v = args[0];
    const Series* s = series_of(v);
    const uint32_t index = clipped_index(v);
    Series* out = make_bytes(bytes_at(s, index), s->tail - index);
    if (out->tail == 0 || *bytes_at(out, out->tail - 1) != '/') append_series(out, "/", 1);
    const uint32_t joint = out->tail;
    form_value(args[1], out);
    if (out->tail > joint && *bytes_at(out, joint) == '/') remove_series(out, joint, 1);
    set_series(v, v.type, series_id(out));
    return args;
}

// The first key of a search: a datatype! matches its datatype (a pseudo-type
// its range), anything else a cell of exactly its own datatype that compares equal.
bool key_matches(const Value& cell, const Value& key) {
    if (key.type == T_DATATYPE) {
        const uint8_t n = datatype_of(key);
        if (is_pseudo_type(n)) return type_matches(cell.type, n);
        return cell.type == n || (cell.type == T_DATATYPE && datatype_of(cell) == n);
    }
    return cell.type == key.type && compare_values(cell, key, false) == 0;
}

Value* value_after_key(Value* args) {
    Series* s = series_of(args[0]);
    for (uint32_t k = clipped_index(args[0]); k + 1 < s->tail; k++) {
        if (!key_matches(*block_at(s, k), args[1])) continue;
        if (!is_setting(args[2])) return block_at(s, k + 1);
        put_cell(s, k + 1, args[2]);
        return &args[2];
    }
    raise_error_arg(ERR_INVALID_PATH, args[1]);
}

}  // namespace

Value* series_path(Value* args) {
    const Value& selector = args[1];
    if (args[0].type == T_EMAIL && (is_boot_word(selector, BW_USER) || is_boot_word(selector, BW_HOST)))
        return email_part(args, is_boot_word(selector, BW_HOST));
    if (args[0].type == T_FILE || args[0].type == T_URL) return join_path(args);
    if (selector.type == T_INTEGER || selector.type == T_DECIMAL || selector.type == T_LOGIC)
        return is_setting(args[2]) ? series_poke(args) : series_pick(args);
    if (is_block_type(args[0].type)) return value_after_key(args);
    raise_error_arg(ERR_INVALID_PATH, selector);
}
