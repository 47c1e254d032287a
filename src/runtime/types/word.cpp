// The dispatcher of symbol! and the five word datatypes: comparison by
// canonical symbol, and making words from text, words and datatypes.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/symbols.h"

namespace {

// Relies on the order of the Type enum: symbol!, the four bindable word kinds and refinement!
// stand next to each other.
bool is_word_kind(uint8_t t) { return t >= T_SYMBOL && t <= T_REFINEMENT; }

// A symbol! cell keeps its canonical symbol and name itself; words go through their symbol.
uint32_t canonical_of(const Value& v) {
    return v.type == T_SYMBOL ? symbol_canonical(v) : canonical_symbol(word_symbol(v));
}
const Series* name_of(const Value& v) {
    return v.type == T_SYMBOL ? series_at(symbol_name_id(v)) : symbol_name(word_symbol(v));
}

Value* logic(bool b) { return b ? true_value : false_value; }

Value* compare_action(const Value& a, const Value& b, int action) {
    // A word against any other type is simply unequal: both not-equal actions give true, and the
    // ordering actions give false instead of raising an error.
    if (!is_word_kind(b.type)) return logic(action == A_NOT_EQUAL || action == A_STRICT_NOT_EQUAL);
    const bool same_symbol = canonical_of(a) == canonical_of(b);
    switch (action) {
    case A_SAME:
        // For words, w1 is the symbol as spelled, not the canonical one, so foo and FOO are equal
        // but not the same. Frames are compared only when both are bound.
        return logic(a.type == b.type && a.w1 == b.w1 && word_index(a) == word_index(b) &&
                     word_is_bound(a) == word_is_bound(b) && (!word_is_bound(a) || word_frame(a) == word_frame(b)));
    case A_EQUAL:
        return logic(same_symbol);
    case A_STRICT_EQUAL:
        return logic(a.type == b.type && same_symbol);
    case A_NOT_EQUAL:
        return logic(!same_symbol);
    case A_STRICT_NOT_EQUAL:
        return logic(a.type != b.type || !same_symbol);
    case A_GREATER:
        return logic(compare_words(a, b, false) > 0);
    case A_LESSER:
        return logic(compare_words(a, b, false) < 0);
    case A_GREATER_OR_EQUAL:
        return logic(compare_words(a, b, false) >= 0);
    default:
        // Takes lesser-or-equal, and also any other number in the dispatcher's range that has no
        // case above.
        return logic(compare_words(a, b, false) <= 0);
    }
}

Value* word_result(uint8_t kind, uint32_t symbol) {
    Value w;
    set_unbound_word(w, kind, symbol);
    bind_word_global(w);
    *result_value = w;
    return result_value;
}

// The target may be a datatype or an example word, whose own type is then the kind made; symbol!
// is refused as a kind.
Value* make_word(const Value& target, const Value& source) {
    const uint8_t kind = target.type == T_DATATYPE ? datatype_of(target) : target.type;
    if (kind < T_WORD || kind > T_REFINEMENT) raise_type_words_error(ERR_EXPECT_SET, T_WORD, source.type);
    if (is_string_type(source.type)) {
        const Series* s = series_of(source);
        // Refuses empty text and also keeps the unsigned length below from wrapping. For "abc" at
        // index 1 the length is 3 - 1 = 2, giving the word bc.
        if (index_of(source) >= s->tail) raise_error(ERR_PAST_END);
        const uint32_t symbol = intern_symbol(reinterpret_cast<const char*>(bytes_at(s, index_of(source))),
                                              s->tail - index_of(source));
        return word_result(kind, symbol);
    }
    if (source.type >= T_WORD && source.type <= T_REFINEMENT) {
        if (!word_is_bound(source)) return word_result(kind, word_symbol(source));
        *result_value = source;
        result_value->type = kind;
        return result_value;
    }
    // A datatype's number doubles as the index of its word in the global frame, so it must lie
    // below that frame's tail.
    if (source.type == T_DATATYPE && datatype_of(source) < frame_words(global_context)->tail) {
        const uint8_t n = datatype_of(source);
        set_word(*result_value, kind, word_symbol(*global_word_at(n)), n, global_context);
        return result_value;
    }
    raise_type_words_error(ERR_EXPECT_SET, T_WORD, source.type);
}

}  // namespace

int compare_words(const Value& a, const Value& b, bool strict) {
    if (canonical_of(a) == canonical_of(b)) return 0;
    const Series* x = name_of(a);
    const Series* y = name_of(b);
    // Only the shared length is compared byte by byte; if it matches, the shorter name sorts
    // first: ab against abc has n = 2 and gives -1.
    const uint32_t n = x->tail < y->tail ? x->tail : y->tail;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t cx = x->data[i], cy = y->data[i];
        if (!strict) {
            cx = lower_case_table[cx];
            cy = lower_case_table[cy];
        }
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    return x->tail == y->tail ? 0 : (x->tail < y->tail ? -1 : 1);
}

Value* word_type_dispatch(Value* args, int action) {
    // The comparison actions must stay contiguous in their numbering for this range test to hold.
    if (action >= A_SAME && action <= A_LESSER_OR_EQUAL) return compare_action(args[0], args[1], action);
    if (action == A_MAKE || action == A_TO) return make_word(args[0], args[1]);
    raise_cannot_use(args[0].type, action);
}
