// Argument frames built from function specifications, and the making and
// copying of function values.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/symbols.h"

namespace {

// A type block becomes, in place, a block of datatype! values.
void make_type_block(const Value& block) {
    Series* s = series_of(block);
    for (uint32_t i = index_of(block); i < s->tail; i++) {
        Value* t = block_at(s, i);
        if (t->type == T_DATATYPE) continue;
        if (t->type == T_WORD) {
            const Value* v = find_global_value(word_symbol(*t));
            if (!v || v->type != T_DATATYPE) raise_error_arg(ERR_INVALID_ARG, *t);
            *t = *v;
            continue;
        }
        const uint8_t type = t->type;
        set_datatype(*t, type);
    }
}

bool attributes_are_words(const Value& block) {
    const Series* s = series_of(block);
    for (uint32_t i = index_of(block); i < s->tail; i++)
        if (block_at(s, i)->type != T_WORD) return false;
    return true;
}

}  // namespace

FrameId make_arg_frame(FrameId parent, Series* spec) {
    GcHold hold;
    uint32_t n = 0;
    for (uint32_t i = 0; i < spec->tail; i++)
        if (is_word_type(block_at(spec, i)->type)) n++;
    const FrameId frame = make_frame(parent, n, false);
    Series* words = frame_words(frame);
    Series* types = make_series(n ? n : 1, sizeof(uint64_t));
    types->tail = n;
    frame_at(frame)->types = series_id(types);
    auto* typesets = reinterpret_cast<uint64_t*>(types->data);
    uint32_t filled = 0;
    for (uint32_t i = 0; i < spec->tail; i++) {
        const Value word = *block_at(spec, i);
        if (!is_word_type(word.type)) continue;
        if (word.type == T_SET_WORD) raise_error_arg(ERR_INVALID_ARG, word);
        const uint32_t c = canonical_symbol(word_symbol(word));
        for (uint32_t j = 0; j < filled; j++)
            if (entry_canonical(*block_at(words, j)) == c) raise_error_arg(ERR_DUP_VARS, word);
        uint32_t spec_index = 0;
        if (i + 1 < spec->tail && block_at(spec, i + 1)->type == T_BLOCK) {
            spec_index = i + 1;
            make_type_block(*block_at(spec, i + 1));
        }
        typesets[filled] = accepted_types(spec_index ? typeset_of(*block_at(spec, spec_index)) : ANY_ARG_TYPES);
        set_frame_entry(*block_at(words, filled++), word.type, word_symbol(word), spec_index, c);
    }
    return frame;
}

namespace {

// A block that only this function will see is kept (once: a second function
// made from it copies it); any other is copied, so that later changes to the
// caller's block leave the function as it was made.
Series* own_block(const Value& v) {
    Series* s = series_of(v);
    if ((s->flags & SERIES_SOLE_BODY) && !index_of(v)) {
        s->flags &= ~SERIES_SOLE_BODY;
        return s;
    }
    return copy_block(s, index_of(v), 0, true);
}

}  // namespace

Value* make_function(const Value& spec, const Value& body, FrameId parent) {
    if (spec.type != T_BLOCK) raise_error_arg(ERR_INVALID_ARG, spec);
    const Value* first = value_at(spec);
    if (index_of(spec) < series_of(spec)->tail && first->type == T_BLOCK && !attributes_are_words(*first))
        raise_error_arg(ERR_INVALID_ARG, *first);
    if (body.type != T_BLOCK) raise_error_arg(ERR_INVALID_ARG, body);
    GcHold hold;
    Series* spec_copy = own_block(spec);
    Series* body_copy = own_block(body);
    const FrameId frame = make_arg_frame(parent, spec_copy);
    bind_block(frame, block_data(body_copy), false);
    set_function(*result_value, T_FUNCTION, series_id(spec_copy), frame, series_id(body_copy));
    return result_value;
}

Value* copy_function(const Value& function, FrameId new_frame, FrameId old_frame) {
    GcHold hold;
    const FrameId args = clone_frame(func_frame(function), false);
    // The copy is not running, whatever the original does, and has no stand-in: its shape is taken anew.
    frame_at(args)->flags = 0;
    Series* body = copy_body_rebound(series_at(func_body(function)), args, new_frame, old_frame);
    set_function(*result_value, T_FUNCTION, func_spec(function), args, series_id(body));
    return result_value;
}

Value* make_native_value(const Value& spec, uint32_t function_or_action, uint8_t type) {
    if (spec.type != T_BLOCK) raise_error_arg(ERR_INVALID_ARG, spec);
    GcHold hold;
    Series* spec_copy = own_block(spec);
    const FrameId frame = make_arg_frame(global_context, spec_copy);
    set_function(*result_value, type, series_id(spec_copy), frame, function_or_action);
    return result_value;
}
