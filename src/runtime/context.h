// The global context and the binding of words to frames; argument frames,
// function values and objects.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

extern FrameId global_context;
// The global context's value cells, which never move: most words a script
// runs are global, and their cells are reached without the frame's tables.
extern Value* global_values;
extern Series* global_words;  // its word list, whose header never moves
constexpr uint32_t GLOBAL_ROOM = 32768;  // words reserved in the global context; it never grows past them

// Global context
void make_global_context();                       // boot, after the symbol table
const Value* find_global_word(uint32_t symbol);   // word-list entry, or null
Value* find_global_value(uint32_t symbol);        // value cell, or null
uint32_t add_global_word(const char* name, uint8_t type, uint32_t payload);  // fatal 404 when already global
const Value* global_word_at(uint32_t n);          // entry n; 0..53 are the datatype words

// Words and frames
// The value cell of a word known to be bound.
inline Value* bound_slot(const Value& word) {
    if (word_frame(word) == global_context) return global_values + word_index(word);
    return block_at(frame_values(word_frame(word)), word_index(word));
}
// The value cell of a bound word (309 when it is unbound).
inline Value* word_cell(const Value& word) {
    if (!word_is_bound(word)) raise_error_arg(ERR_NOT_DEFINED, word);
    return bound_slot(word);
}
Value* get_word_value(const Value& word);         // 309 unbound, 300 unset
void set_word_value(const Value& word, const Value& value);  // 309, 325
Value* get_path_value(const Value& path);
int32_t bind_word(FrameId frame, Value& word, bool add);     // -1 when left unbound
void bind_block(FrameId frame, Value* values, bool add);
void bind_global(Value* values);
// Visits each word that binding `values` reaches, in the order binding meets
// them (which decides the order new words join the global context).
void for_each_bound_word(Value* values, void (*visit)(Value& word, void* context), void* context);
void bind_word_global(Value& word);
void rebind_block(FrameId new_frame, Value* values, FrameId old_frame);
// A deep copy of a whole block with its words of old_frame rebound to new_frame,
// as copy_block and then rebind_block would make it, in one pass.
Series* copy_block_rebound(const Series* s, FrameId new_frame, FrameId old_frame);
// The same for a copied function body, whose words of the function's own
// frame are then bound to `args`, its copy.
Series* copy_body_rebound(const Series* s, FrameId args, FrameId new_frame, FrameId old_frame);

// A word's slot in a frame, by canonical symbol (any letter case or alias),
// or -1; the global context answers from the bind table. Paths and binding
// ask this on every field access, so it is inline.
inline int32_t find_word_index(FrameId frame, const Value& word) {
    const uint32_t c = canonical_symbol(word_symbol(word));
    if (frame == global_context) return as_integer(*block_at(bind_table, c));
    const Series* words = frame_words(frame);
    for (uint32_t i = 0; i < words->tail; i++)
        if (entry_canonical(*block_at(words, i)) == c) return static_cast<int32_t>(i);
    return -1;
}
inline Value* find_word_value(FrameId frame, const Value& word) {  // null when absent
    const int32_t i = find_word_index(frame, word);
    return i < 0 ? nullptr : block_at(frame_values(frame), static_cast<uint32_t>(i));
}
// The cell of the object's field named by the word, or null when there is
// none; slot 0 (self) is no field.
inline Value* object_field(FrameId f, const Value& name) {
    const int32_t i = find_word_index(f, name);
    return i > 0 ? block_at(frame_values(f), static_cast<uint32_t>(i)) : nullptr;
}

// Functions and objects
FrameId make_arg_frame(FrameId parent, Series* spec);
Value* make_function(const Value& spec, const Value& body, FrameId parent);
Value* copy_function(const Value& function, FrameId new_frame, FrameId old_frame);
Value* make_native_value(const Value& spec, uint32_t function_or_action, uint8_t type);

// Modes of make_object without a source.
enum ObjectMode : int { OBJECT_PAIRS = 0, OBJECT_EVALUATE = 1, OBJECT_CONSTRUCT = 2 };
// The values of a new object's frame (cell 0 its self). A null body is an
// empty one; prototype 0 is the bare object of only self.
Value* make_object(const Value* body, FrameId prototype, FrameId source, int mode);
Value* construct_value(FrameId frame, Cursor& cursor, bool convert);
Series* object_to_pairs(FrameId frame);  // set-word and value pairs of the fields after self
bool same_object(const Value& a, const Value& b);  // both objects of one frame
// The words (bound to the object) of the fields stored to since the object
// was made or last queried with `clear`, which marks them unchanged again;
// none when there is none.
Value* query_object(FrameId frame, bool clear);

Value* word_type_dispatch(Value* args, int action);
int compare_words(const Value& a, const Value& b, bool strict);
