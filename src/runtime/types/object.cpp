// object!: make from a body block or from a prototype object and a body or
// another object, fields read and stored through paths, the words, values
// and pairs of the fields; objects are the same when they share one frame.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// The words of the frame's word list from slot 0 (self), bound to the object.
Value* words_block(FrameId frame) {
    // No value refers to the new block while words are appended, so the hold lasts until
    // result_value does. Word i is bound to slot i, the slot its field occupies in the frame.
    GcHold hold;
    const Series* words = frame_words(frame);
    Series* block = make_series(words->tail + 1, sizeof(Value));
    for (uint32_t i = 0; i < words->tail; i++) {
        Value w;
        set_word(w, T_WORD, word_symbol(*block_at(words, i)), i, frame);
        append_value(block, w);
    }
    set_series(*result_value, T_BLOCK, series_id(block));
    return result_value;
}

Value* values_block(FrameId frame) {
    Series* block = copy_block(frame_values(frame), 0, 0, false);
    // The mark is cleared on the copied values only; the object's own cells keep theirs for
    // query_object.
    for (uint32_t i = 0; i < block->tail; i++) block_at(block, i)->flags &= static_cast<uint8_t>(~FLAG_UNCHANGED);
    set_series(*result_value, T_BLOCK, series_id(block));
    return result_value;
}

Value* pick_field_list(FrameId frame, const Value& index) {
    int64_t n;
    switch (index.type) {
    case T_INTEGER: n = as_integer(index); break;
    // The range is tested before the cast: 2.9 gives 2, while a decimal! outside it, or NaN,
    // becomes 0 and ends in the past-end error.
    case T_DECIMAL: n = as_decimal(index) >= 1.0 && as_decimal(index) < 3.0 ? static_cast<int64_t>(as_decimal(index)) : 0; break;
    case T_LOGIC: n = as_logic(index) ? 1 : 2; break;
    default: raise_invalid_arg(index);
    }
    if (n == 1) return words_block(frame);
    if (n == 2) return values_block(frame);
    raise_error_arg(ERR_PAST_END, index);
}

Value* make_action(Value* args) {
    const Value& spec = args[1];
    if (args[0].type == T_OBJECT) {
        // A block serves as the body on top of the prototype's frame; an object brings its frame
        // and no body, hence the null below. A datatype! as args[0] starts from base_object, and
        // other pairs fall through to the error.
        if (spec.type == T_BLOCK) return make_object(&spec, frame_of(args[0]), 0, OBJECT_EVALUATE);
        if (spec.type == T_OBJECT) return make_object(nullptr, frame_of(args[0]), frame_of(spec), OBJECT_EVALUATE);
    } else if (args[0].type == T_DATATYPE && spec.type == T_BLOCK) {
        return make_object(&spec, base_object, 0, OBJECT_EVALUATE);
    }
    raise_invalid_arg(spec);
}

Value* copy_object(const Value& object) {
    GcHold hold;
    const FrameId copy = clone_frame(frame_of(object), false);
    Value self;
    // Slot 0 is self, so it must refer to the new frame. The body is passed on from the original.
    set_object(self, copy, object_body(object));
    *block_at(frame_values(copy), 0) = self;
    *result_value = self;
    return result_value;
}

}  // namespace

bool same_object(const Value& a, const Value& b) {
    // Both types are tested before the frames are read. Fields are not compared, so a copy with
    // equal fields is not the same object.
    return a.type == T_OBJECT && b.type == T_OBJECT && frame_of(a) == frame_of(b);
}

Value* query_object(FrameId frame, bool clear) {
    GcHold hold;
    const Series* words = frame_words(frame);
    Series* values = frame_values(frame);
    Series* block = make_series(words->tail + 1, sizeof(Value));
    // Slot 0, self, is left out. With only slots 1 and 3 unmarked, the block holds two words bound
    // to slots 1 and 3, not to their places in the block.
    for (uint32_t i = 1; i < words->tail && i < values->tail; i++) {
        Value* cell = block_at(values, i);
        if (cell->flags & FLAG_UNCHANGED) continue;
        // Marking the fields just reported makes a later query skip them for as long as the mark
        // stays set.
        if (clear) cell->flags |= FLAG_UNCHANGED;
        Value w;
        set_word(w, T_WORD, word_symbol(*block_at(words, i)), i, frame);
        append_value(block, w);
    }
    if (block->tail == 0) return none_value;
    set_series(*result_value, T_BLOCK, series_id(block));
    return result_value;
}

Value* object_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_MAKE: return make_action(args);
    case A_PATH: {
        // args[1] the field's word, args[2] the value to store (unset when reading).
        Value* field = is_word_type(args[1].type) ? object_field(frame_of(args[0]), args[1]) : nullptr;
        // A path element that is not a word and a word that names no field both end here.
        if (!field) raise_error_arg(ERR_INVALID_PATH, args[1]);
        if (args[2].type != T_UNSET) store_changed(*field, args[2]);
        // This is the pointer object_field gave, so after a store it shows the new value.
        return field;
    }
    case A_PICK: return pick_field_list(frame_of(args[0]), args[1]);
    case A_FIRST: return words_block(frame_of(args[0]));
    case A_SECOND: return values_block(frame_of(args[0]));
    case A_THIRD:
        set_series(*result_value, T_BLOCK, series_id(object_to_pairs(frame_of(args[0]))));
        return result_value;
    case A_COPY: return copy_object(args[0]);
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL: return same_object(args[0], args[1]) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL: return same_object(args[0], args[1]) ? false_value : true_value;
    default: raise_cannot_use(T_OBJECT, action);
    }
}
