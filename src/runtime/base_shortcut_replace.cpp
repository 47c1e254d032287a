// replace's stand-in. The body's first branch, taken when the target, the
// search value and the replacement are all string! (the replacement of
// another series than the target's) and the search is not empty, is
// `len: length? search`, `replace-found target search len replace true? case`
// and the target or, with /tail, none. replace-found's work is its native's,
// or for the commonest searches the same done here in place.
#include "runtime/base_shortcut_replace.h"

#include <algorithm>
#include <cstring>

#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/natives/series.h"
#include "runtime/parse.h"
#include "runtime/symbols.h"

namespace {

// replace's frame: target search replace /all /case /tail /local len pos.
enum ReplaceSlot { TARGET, SEARCH, REPLACEMENT, ALL, CASE, TAIL, LOCAL, LEN, POS };
static_assert(ALL == REPLACE_ALL_SLOT);

}  // namespace

const char* const REPLACE_WORDS = "[target search replace /all /case /tail /local len pos]";
const char* const REPLACE_BODY =
    "[if system/words/all [all string? target string? :search string? :replace not same? head replace head target] "
    "[if zero? len: length? search [return target] replace-found target search len replace true? case return either "
    "tail [none] [target]] len: either bitset? :search [1] [either any-string? target [if not string? :search "
    "[search: form :search] length? search] [either any-block? :search [length? search] [1]]] if zero? len [return "
    "target] if system/words/all [all not any-function? :replace any [string? target binary? target block? target] "
    "not system/words/all [series? :replace same? head :replace head target]] [replace-found target :search len "
    ":replace true? case return either tail [none] [target]] pos: target while [pos: either case [find/case pos "
    ":search] [find pos :search]] [pos: either any-function? :replace [change/part pos replace pos len] [change/part "
    "pos :replace len] if not all [break]] either tail [pos] [target]]";

const Value* named_in_body(const Series* body, const char* name) {
    const uint32_t symbol = canonical_symbol(intern_symbol(name));
    for (uint32_t i = 0; i < body->tail; i++) {
        const Value& c = *block_at(body, i);
        if (is_word_type(c.type) && canonical_symbol(word_symbol(c)) == symbol) return &c;
        if (is_block_type(c.type))
            if (const Value* found = named_in_body(series_of(c), name)) return found;
    }
    return nullptr;
}

const Value* system_words_cell() {
    const Value* system = find_global_value(intern_symbol("system"));
    if (!system || system->type != T_OBJECT) return nullptr;
    const Value* words = object_field(*system, "words");
    return words && words->type == T_OBJECT && frame_of(*words) == global_context ? words : nullptr;
}

int replace_case(const Value* args) {
    return is_truthy(args[ALL]) ? replace_case_of(args[TARGET], args[SEARCH], args[REPLACEMENT]) : -1;
}

namespace {

// The native's work for a search no shorter than its replacement whose
// bytes each have no case (or with /case): its occurrences found from left
// to right as the native finds them (the search's bytes then match only
// themselves) and replaced in place, with the stamps and the terminator it
// leaves. False, with nothing done, for any other call.
[[gnu::noinline]] bool replaced_in_place(Value* args) {
    Series* s = series_of(args[TARGET]);
    const Series* k = series_of(args[SEARCH]);
    const Series* r = series_of(args[REPLACEMENT]);
    if (s->width != 1 || k->width != 1 || r->width != 1 || k == s) return false;
    const bool is_case = is_truthy(args[CASE]);
    const uint8_t* key = bytes_at(k, index_of(args[SEARCH]));
    const uint32_t n = k->tail - index_of(args[SEARCH]);
    const uint32_t from = std::min(index_of(args[TARGET]), s->tail);
    const uint32_t old_tail = s->tail;
    if (!is_case && !parse_caseless_bytes[key[0]]) return false;
    uint8_t* d = s->data;
    if (old_tail - from < n) return true;
    const uint32_t last = old_tail - n;
    const auto* hit = static_cast<const uint8_t*>(std::memchr(d + from, key[0], last - from + 1));
    if (!hit) return true;
    const uint32_t m = units_left(r, index_of(args[REPLACEMENT]));
    if (m > n) return false;
    for (uint32_t i = 1; i < n; i++)
        if (!is_case && !parse_caseless_bytes[key[i]]) return false;
    const uint8_t* with = bytes_at(r, index_of(args[REPLACEMENT]));
    // Bytes moved down to `to`: a field's runs are a few bytes, not worth a call each.
    uint32_t to = from;
    const auto put = [&](const uint8_t* bytes, uint32_t count) {
        if (count < 16) {
            for (uint32_t i = 0; i < count; i++) d[to + i] = bytes[i];
        } else {
            std::memmove(d + to, bytes, count);
        }
        to += count;
    };
    uint32_t run = from;  // the first byte not yet moved
    bool found = false;
    while (hit) {
        const auto at = static_cast<uint32_t>(hit - d);
        uint32_t i = 1;
        while (i < n && d[at + i] == key[i]) i++;
        uint32_t p = at + 1;
        if (i == n) {
            if (found) put(d + run, at - run);
            else to = at;
            put(with, m);
            run = p = at + n;
            found = true;
        }
        hit = p <= last ? static_cast<const uint8_t*>(std::memchr(d + p, key[0], last - p + 1)) : nullptr;
    }
    if (!found) return true;
    put(d + run, old_tail - run);
    const uint32_t new_tail = to;
    if (new_tail < old_tail) remove_series(s, new_tail, old_tail - new_tail);
    stamp_series(s);
    term_series(s);
    return true;
}

}  // namespace

void replace_stand_in(Value* args) {
    const Value& search = args[SEARCH];
    const uint32_t length = series_of(search)->tail - index_of(search);
    set_integer(args[LEN], static_cast<int32_t>(length));
    // Most calls find nothing to replace (a field without doubled quotes):
    // a text without the search's first character says so at once.
    const Series* target = series_of(args[TARGET]);
    if (target->width == 1 && series_of(search)->width == 1) {
        const uint32_t from = std::min(index_of(args[TARGET]), target->tail);
        const uint8_t first = *bytes_at(series_of(search), index_of(search));
        // A byte without a case (a quote) is looked for as it stands.
        const bool missing = lower_case_table[first] == upper_case_table[first]
                                 ? !std::memchr(bytes_at(target, from), first, target->tail - from)
                                 : find_char_i(target, from, first, is_truthy(args[CASE])) < 0;
        if (missing) {
            *result_value = is_truthy(args[TAIL]) ? *none_value : args[TARGET];
            return;
        }
    }
    if (replaced_in_place(args)) {
        *result_value = is_truthy(args[TAIL]) ? *none_value : args[TARGET];
        return;
    }
    Value* cells = reserve_arg_cells(6);
    cells[0] = args[TARGET];
    cells[1] = search;
    cells[2] = args[LEN];
    cells[3] = args[REPLACEMENT];
    set_logic(cells[4], is_truthy(args[CASE]));
    set_end(cells[5]);
    Cursor none{};
    native_replace_every(cells, none);
    *result_value = is_truthy(args[TAIL]) ? *none_value : args[TARGET];
}
