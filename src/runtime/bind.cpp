// Binding words to frames. A bound word carries its frame and index, so that
// reading it later is an index; only binding itself searches.
#include <unordered_map>
#include <vector>

#include "runtime/context.h"
#include "runtime/symbols.h"

namespace {

bool is_bindable(uint8_t t) { return t >= T_WORD && t <= T_LIT_WORD; }
bool is_descended(uint8_t t) { return t >= T_BLOCK && t <= T_LIT_PATH; }

// Walks a block and every nested block kind with an explicit stack, so depth
// costs no machine stack; a series met again from a later index is skipped,
// which also ends cycles (a block that holds itself).
template <typename Visit>
void walk_words(Value* values, Visit visit) {
    struct Pending {
        SeriesId series;
        uint32_t index;
    };
    std::vector<Pending> pending;
    std::unordered_map<SeriesId, uint32_t> seen;
    auto enter = [&](const Value& v) {
        auto [it, fresh] = seen.try_emplace(series_id_of(v), index_of(v));
        if (!fresh) {
            if (index_of(v) >= it->second) return;
            it->second = index_of(v);
        }
        pending.push_back({series_id_of(v), index_of(v)});
    };
    for (Value* v = values; !is_end(*v); v++) {
        if (is_bindable(v->type))
            visit(*v);
        else if (is_descended(v->type))
            enter(*v);
    }
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        Series* s = series_at(p.series);
        // Binding to the global context appends to it but never to these
        // blocks, so their data stays where it is.
        for (uint32_t i = p.index; i < s->tail; i++) {
            Value* v = block_at(s, i);
            if (is_bindable(v->type))
                visit(*v);
            else if (is_descended(v->type))
                enter(*v);
        }
    }
}

}  // namespace

int32_t bind_word(FrameId frame, Value& word, bool) {
    int32_t i = find_word_index(frame, word);
    if (i < 0) {
        // Only the global context is ever extended, and it always is, whatever
        // the add flag; in any other frame an unknown word stays as it was.
        if (frame != global_context) return -1;
        const uint32_t c = canonical_symbol(word_symbol(word));
        Value entry;
        set_frame_entry(entry, T_WORD, word_symbol(word), 0, c);
        Value unset;
        set_unset(unset);
        append_value(frame_words(global_context), entry);
        append_value(frame_values(global_context), unset);
        i = static_cast<int32_t>(frame_words(global_context)->tail - 1);
        set_integer(*block_at(bind_table, c), i);
    }
    bind_word_to(word, frame, static_cast<uint32_t>(i));
    return i;
}

void bind_block(FrameId frame, Value* values, bool add) {
    walk_words(values, [&](Value& w) { bind_word(frame, w, add); });
}

void bind_global(Value* values) { bind_block(global_context, values, true); }

void bind_word_global(Value& word) { bind_word(global_context, word, true); }

void rebind_block(FrameId new_frame, Value* values, FrameId old_frame) {
    walk_words(values, [&](Value& w) {
        if (word_is_bound(w) && word_frame(w) == old_frame) bind_word_to(w, new_frame, word_index(w));
    });
}
