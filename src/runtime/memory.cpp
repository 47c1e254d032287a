// The root block and its fixed cells, the protect and frame stacks, frame nodes.
#include "runtime/memory.h"

#include <cstring>

#include "runtime/errors.h"
#include "runtime/gc.h"
#include "runtime/symbols.h"

MemoryState mem;

Series* root_block;
// From here on, the Value pointers are slots of the root block and the Series pointers are stacks
// or lists rooted in it. They are set by init_memory and must not be used before it has run.
Value* unset_value;
Value* none_value;
Value* true_value;
Value* false_value;
Value* result_value;
Value* spare_result;
Value* last_result;
Value* integer_result;
Value* char_result;
Value* string_result;
Value* block_result;
Series* frame_stack;
Series* struct_list;
Series* protect_stack;
Series* event_queue;
Series* mold_stack;
Value* open_ports;
Series* arg_stack;

namespace {

// Starts empty, with its end mark in cell 0, and takes a root slot, so the stack stays reachable
// as long as the program runs.
Series* make_rooted_stack() {
    Series* s = make_series(64, 16);
    s->tail = 0;
    set_end(*block_at(s, 0));
    root_block_value(s);
    return s;
}

// Its data is reserved address space, not the allocator's, and is never freed.
Series* make_arg_stack() {
    auto* s = static_cast<Series*>(alloc_node(POOL_SERIES));
    // One cell more than the stack may hold, for the end mark.
    const uint64_t bytes = (uint64_t{arg_stack_cells} + 1) * sizeof(Value);
    *s = Series{};
    s->rest = static_cast<uint32_t>(bytes);
    s->data = static_cast<uint8_t*>(reserve_address_space(bytes));
    s->width = sizeof(Value);
    // Marks the data as not the allocator's. As make_series is bypassed, the fields are filled in
    // by hand and the series is put on the young list here.
    s->not_owned = 1;
    list_young_series(s);
    set_end(*block_at(s, 0));
    root_block_value(s);
    return s;
}

}  // namespace

void init_memory() {
    // Later calls do nothing, so the pointers to the fixed cells are set only once.
    static bool done = false;
    if (done) return;
    done = true;
    init_pools();
    // Reset after the pools are set up and before the first series is made, so the counts of what
    // follows are kept.
    mem = MemoryState{};
    mem.ballast = BALLAST_LIMIT;
    mem.ballast_limit = BALLAST_LIMIT;

    // The root block must come first, as alloc_root_value takes its slots from it; its own first
    // slot refers to the block itself.
    root_block = make_series(80, 16);
    root_block->tail = 0;
    set_series(*alloc_root_value(), T_BLOCK, series_id(root_block));
    // Needs no value stored, since alloc_root_value hands out unset slots.
    unset_value = alloc_root_value();
    none_value = alloc_root_value();
    set_none(*none_value);
    true_value = alloc_root_value();
    set_logic(*true_value, true);
    false_value = alloc_root_value();
    set_logic(*false_value, false);
    result_value = alloc_root_value();
    set_none(*result_value);
    spare_result = alloc_root_value();
    set_none(*spare_result);
    last_result = alloc_root_value();
    set_none(*last_result);
    integer_result = alloc_root_value();
    set_integer(*integer_result, 0);
    char_result = alloc_root_value();
    set_char(*char_result, 0);
    string_result = alloc_root_value();
    set_series(*string_result, T_STRING, series_id(make_bytes(nullptr, 0)));
    block_result = alloc_root_value();
    set_series(*block_result, T_BLOCK, series_id(root_block));
    frame_stack = make_rooted_stack();
    struct_list = make_rooted_stack();
    protect_stack = make_rooted_stack();
    event_queue = make_rooted_stack();
    mold_stack = make_rooted_stack();
    arg_stack = make_arg_stack();
    open_ports = alloc_root_value();
    set_none(*open_ports);
    // Turned on last, when the fixed cells and stacks all have their root slots.
    mem.gc_enabled = true;
}

void begin_startup_ballast() { mem.ballast = mem.ballast_limit = STARTUP_BALLAST; }

// Undoes begin_startup_ballast by putting both fields back to the normal limit, then ages what
// startup has made.
void end_startup_ballast() {
    mem.ballast = mem.ballast_limit = BALLAST_LIMIT;
    age_startup_heap();
}

// Hands out slots that are never given back. The check wants room for the new slot and the end
// mark behind it: with space for 80 cells a tail of 78 still passes and 79 is fatal.
Value* alloc_root_value() {
    // The root block never moves, so pointers to its slots stay valid.
    if (uint64_t{root_block->tail + 2} * sizeof(Value) > root_block->rest) fatal_error(FATAL_ROOT_FULL);
    Value* slot = block_at(root_block, root_block->tail);
    set_unset(*slot);
    root_block->tail++;
    // The new slot took the place of the old end mark, so it is written again one cell on.
    set_end(*block_at(root_block, root_block->tail));
    return slot;
}

Value* root_block_value(Series* s) {
    Value* slot = alloc_root_value();
    set_series(*slot, T_BLOCK, series_id(s));
    return slot;
}

Value* root_string_value(Series* s) {
    Value* slot = alloc_root_value();
    set_series(*slot, T_STRING, series_id(s));
    return slot;
}

// ---- protect stack -------------------------------------------------------------

void grow_protect_stack() {
    GcHold hold;
    // Asks for as many cells as are in use plus one, so growth gets rarer as the stack gets
    // deeper; the frame stack instead asks for a fixed 32.
    extend_series(protect_stack, protect_stack->tail + 1);
}

void save_series(Series* s) {
    Value v;
    // The stack holds values, so the series is wrapped in one: units of one byte go as a string,
    // any other width as a block.
    set_series(v, s->width == 1 ? T_STRING : T_BLOCK, series_id(s));
    save_value(v);
}

// ---- frame stack -----------------------------------------------------------------

void grow_frame_stack() {
    GcHold hold;
    extend_series(frame_stack, 32);
}

void arg_stack_overflow() { raise_error(ERR_STACK_OVERFLOW); }

// ---- frames ------------------------------------------------------------------

FrameId make_frame(FrameId parent, uint32_t n, bool share_words) {
    // Until the frame node is filled in, the new series are known only to local variables, so the
    // hold covers the whole build.
    GcHold hold;
    SeriesId words;
    if (share_words) {
        // Shares the parent's word series instead of copying it, so parent must be a real frame
        // and n must match its number of words, as words and values go by the same index.
        words = frame_at(parent)->words;
    } else {
        Series* w = make_series(n + 1, 16);
        clear_series(w);
        // The n word cells are only cleared here; the caller fills them in, as
        // make_frame_from_block does.
        w->tail = n;
        words = series_id(w);
    }
    Series* values = make_series(n + 1, 16);
    for (uint32_t i = 0; i < n; i++) set_unset(*block_at(values, i));
    values->tail = n;
    set_end(*block_at(values, n));
    auto* f = static_cast<Frame*>(alloc_node(POOL_FRAMES));
    f->flags = 0;
    f->parent = parent;
    f->words = words;
    f->values = series_id(values);
    f->types = 0;
    return frame_id(f);
}

// Makes a slot for each word and set-word, with repeats getting one each, and leaves the values
// unset. The block must have its end mark, as that is what stops both passes.
FrameId make_frame_from_block(FrameId parent, const Value* values) {
    uint32_t n = 0;
    for (const Value* v = values; !is_end(*v); v++)
        if (v->type == T_WORD || v->type == T_SET_WORD) n++;
    FrameId f = make_frame(parent, n, false);
    Series* words = frame_words(f);
    uint32_t i = 0;
    for (const Value* v = values; !is_end(*v); v++) {
        // Must be the same test as in the count above, or the words would not fill the n cells
        // exactly.
        if (v->type != T_WORD && v->type != T_SET_WORD) continue;
        Value* e = block_at(words, i++);
        set_cell(*e, T_WORD, v->w1, 0, canonical_symbol(v->w1));
        e->flags = FLAG_UNBOUND;
    }
    return f;
}

FrameId clone_frame(FrameId f, bool copy_words) {
    GcHold hold;
    // A copy of the node, so its fields can be read after the allocations below.
    const Frame src = *frame_at(f);
    Series* values = copy_block(series_at(src.values), 0, 0, true);
    SeriesId words = src.words;
    if (copy_words) {
        words = series_id(copy_block(series_at(src.words), 0, 0, true));
        // Carries the protection bits of the old word series over to the copy. Without copy_words
        // both frames use one word series, and a change to it shows in both.
        series_at(words)->flags |= series_at(src.words)->flags & SERIES_PROTECTS;
    }
    auto* node = static_cast<Frame*>(alloc_node(POOL_FRAMES));
    node->flags = src.flags;
    node->parent = src.parent;
    node->words = words;
    node->values = series_id(values);
    node->types = src.types;  // the same words, so the same typesets
    return frame_id(node);
}

// Gives back only the node; the word and value series are not freed here. The values field is
// cleared first, while the node is still in use.
void free_frame(FrameId f) {
    frame_at(f)->values = 0;
    free_node(POOL_FRAMES, frame_at(f));
}
