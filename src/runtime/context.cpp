// The global context: a frame of fixed room whose words are found through the
// bind table by canonical symbol, and reading and writing bound words.
#include "runtime/context.h"

#include "runtime/errors.h"
#include "runtime/symbols.h"

// Builds the global frame from two fixed, rooted series, words and values, where one slot number
// serves both. The bind table turns a canonical symbol into that slot, or a negative number when
// the word is not global, so a lookup needs no search. make_global_context has to run before the
// lookups and additions, which go through `global_context`.
FrameId global_context;
Value* global_values;
Series* global_words;

namespace {

Series* make_fixed_series() {
    // Room for every word and the end cell, so that appends never reallocate.
    Series* s = make_series(GLOBAL_ROOM + 2, sizeof(Value));
    s->tail = 0;
    set_end(*block_at(s, 0));
    s->flags |= SERIES_FIXED;
    // Rooted because the global pointers and the frame refer to the series for the whole run.
    root_block_value(s);
    return s;
}

}  // namespace

void make_global_context() {
    GcHold hold;
    Series* words = make_fixed_series();
    Series* values = make_fixed_series();
    auto* node = static_cast<Frame*>(alloc_node(POOL_FRAMES));
    node->flags = 0;
    node->parent = 0;
    node->words = series_id(words);
    node->values = series_id(values);
    global_context = frame_id(node);
    global_values = block_data(values);
    global_words = words;
}

const Value* find_global_word(uint32_t symbol) {
    const int32_t i = as_integer(*block_at(bind_table, canonical_symbol(symbol)));
    return i < 0 ? nullptr : block_at(frame_words(global_context), static_cast<uint32_t>(i));
}

Value* find_global_value(uint32_t symbol) {
    const int32_t i = as_integer(*block_at(bind_table, canonical_symbol(symbol)));
    return i < 0 ? nullptr : block_at(frame_values(global_context), static_cast<uint32_t>(i));
}

uint32_t add_global_word(const char* name, uint8_t type, uint32_t payload) {
    const uint32_t symbol = intern_symbol(name);
    // Tested before binding, which would otherwise hand back the existing slot and let the new
    // value overwrite it.
    if (find_global_word(symbol)) fatal_error(FATAL_GLOBAL_TWICE);
    Value word;
    make_word_cell(word, symbol);
    const uint32_t index = static_cast<uint32_t>(bind_word(global_context, word, true));
    set_cell(*block_at(frame_values(global_context), index), type, payload);
    return index;
}

const Value* global_word_at(uint32_t n) { return block_at(frame_words(global_context), n); }

Value* get_word_value(const Value& word) {
    Value* v = word_cell(word);
    if (v->type == T_UNSET) raise_error_arg(ERR_NO_VALUE, word);
    return v;
}

void set_word_value(const Value& word, const Value& value) {
    // Copied before the store, as `value` may refer to the very cell being written.
    const Value copy = value;
    Value* cell = word_cell(word);
    // The cell is looked up first, so an unbound word raises 309 before protection is considered.
    if (word_is_protected(frame_at(word_frame(word)), word_index(word))) raise_error_arg(ERR_LOCKED_WORD, word);
    store_changed(*cell, copy);
}
