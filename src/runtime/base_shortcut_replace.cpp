// replace's stand-in. The body's first branch, taken when the target, the
// search value and the replacement are all string! (the replacement of
// another series than the target's) and the search is not empty, is
// `len: length? search`, `replace-found target search len replace true? case`
// and the target or, with /tail, none.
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
