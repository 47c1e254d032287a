// The block items of the PARSE dialect: datatypes, literal words and paths,
// values compared as equal? does, the searches of `to` and `thru`, and `into`.
#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/parse.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

// Compares canonical symbols and takes no flags, so PARSE_CASE has no effect here. A cell of
// another type, such as a set-word, fails even with the same symbol.
bool same_word(const Value& cell, const Value& word) {
    return cell.type == T_WORD && canonical_symbol(word_symbol(cell)) == canonical_symbol(word_symbol(word));
}

}  // namespace

// Answers the position after the item, or -1 when it does not match. None, sub-blocks and parens
// are handled before the tail test because they need no cell: none at the tail still answers p.
int64_t parse_block_item(const ParseRun& run, int64_t p, const Value& item) {
    const Series* s = run.input;
    switch (item.type) {
    case T_NONE:
        return p;
    case T_BLOCK:
        return parse_block(run.input, static_cast<uint32_t>(p), item, run.flags, run.depth + 1, *run.break_flag);
    case T_PAREN:
        return parse_action(run, p, item);
    default:
        break;
    }
    if (p >= s->tail) return -1;
    const Value& cell = *block_at(s, static_cast<uint32_t>(p));
    bool matched;
    switch (item.type) {
    case T_DATATYPE:
        matched = type_matches(cell.type, datatype_of(item));
        break;
    case T_LIT_WORD:
        matched = same_word(cell, item);
        break;
    case T_LIT_PATH:
        // The types differ by design, a path cell against a literal path, so the type is tested
        // here and only the contents are compared.
        matched = cell.type == T_PATH && compare_blocks(cell, item, run.flags & PARSE_CASE) == 0;
        break;
    default:
        matched = compare_values(cell, item, run.flags & PARSE_CASE) == 0;
        break;
    }
    return matched ? p + 1 : -1;
}

int64_t parse_block_to(const ParseRun& run, int64_t p, const Value& target, bool thru) {
    const Series* s = run.input;
    if (p > s->tail) return -1;
    // No position lies past the tail, so thru fails where to answers the tail.
    if (parse_keyword(target) == KW_END) return thru ? -1 : s->tail;
    if (target.type == T_INTEGER) return parse_to_index(run, as_integer(target), thru);
    if (target.type == T_LIT_WORD) {
        for (int64_t i = p; i < s->tail; i++)
            if (same_word(*block_at(s, static_cast<uint32_t>(i)), target)) return i + (thru ? 1 : 0);
        return -1;
    }
    const bool is_case = run.flags & PARSE_CASE;
    // A block-type target is a run of values to find; anything else one value.
    const Value* keys = &target;
    uint32_t n = 1;
    if (is_block_type(target.type) && target.type != T_LIST) {
        const Series* block = series_of(target);
        // An index beyond the tail is clamped to it, which leaves n at 0 instead of wrapping
        // round.
        const uint32_t from = index_of(target) < block->tail ? index_of(target) : block->tail;
        keys = block_at(block, from);
        n = block->tail - from;
    }
    const SearchOptions forward{is_case, false, false, 1};
    const uint32_t at = find_in_block(s, static_cast<uint32_t>(p), s->tail, keys, n, forward);
    // With [b c] sought in [a b c d] from 0, at is 1 and n is 2: to answers 1, thru answers 3.
    return at == NOT_FOUND ? -1 : at + (thru ? n : 0);
}

int64_t parse_into(const ParseRun& run, int64_t p, const Value& rule) {
    if (p >= run.input->tail) return -1;
    // A copy, since an action may change the input's cells while the inner block is parsed.
    const Value inner = *block_at(run.input, static_cast<uint32_t>(p));
    if (!is_block_type(inner.type) || inner.type == T_LIST) return -1;
    // An action may remove the inner block from the input while it is parsed.
    const uint32_t protect = protect_depth();
    save_value(inner);
    Series* s = series_of(inner);
    const uint32_t index = index_of(inner) < s->tail ? index_of(inner) : s->tail;
    const int64_t end = parse_block(s, index, rule, run.flags, run.depth + 1, *run.break_flag);
    restore_protect_depth(protect);
    // The tail is read after the parse, so it counts cells that actions added or removed. The rule
    // must reach it: stopping at 2 of 3 cells fails.
    return end >= 0 && end == s->tail ? p + 1 : -1;
}
