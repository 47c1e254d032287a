// Contexts from scripts: binding words to a context, asking a word for its
// context, local words, finding a word in an object, and objects made
// without evaluation.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/natives/control.h"
#include "runtime/natives/words.h"

namespace {

// The frame that a known word, object or port gives.
FrameId target_frame(const Value& known) {
    if (known.type == T_OBJECT || known.type == T_PORT) return frame_of(known);
    if (!word_is_bound(known)) raise_error_arg(ERR_NOT_DEFINED, known);
    return word_frame(known);
}

}  // namespace

// bind words known-word /copy
Value* native_bind(Value* args, Cursor&) {
    const FrameId frame = target_frame(args[1]);
    Value words = args[0];
    if (words.type != T_BLOCK) {
        bind_word(frame, words, true);
        *result_value = words;
        return result_value;
    }
    GcHold hold;
    Series* block = series_of(words);
    if (is_truthy(args[2])) {
        block = copy_block(block, index_of(words), 0, true);
        set_series(words, T_BLOCK, series_id(block));
    }
    bind_block(frame, block_data(block), false);
    stamp_series(block);
    set_series(*result_value, T_BLOCK, series_id(block));
    return result_value;
}

Value* native_bound_q(Value* args, Cursor&) {
    if (!word_is_bound(args[0])) return none_value;
    set_object(*result_value, word_frame(args[0]));
    return result_value;
}

// use words body: the body itself is bound to a new frame of the words and run.
Value* native_use(Value* args, Cursor&) {
    const Value words = args[0];
    const Value body = args[1];
    const StackScope scope;
    {
        GcHold hold;
        Value one[2] = {words, {}};  // a lone word, as an end-terminated run of cells
        const FrameId frame = make_frame_from_block(0, words.type == T_BLOCK ? value_at(words) : one);
        push_frame_entry(frame);
        bind_block(frame, value_at(body), false);
        stamp_series(series_of(body));
    }
    return do_block(series_of(body), index_of(body));
}

// in object word: the word bound to the object's field, or none.
Value* native_in(Value* args, Cursor&) {
    const int32_t i = find_word_index(frame_of(args[0]), args[1]);
    if (i < 0) return none_value;
    *result_value = args[1];
    bind_word_to(*result_value, frame_of(args[0]), static_cast<uint32_t>(i));
    return result_value;
}

// construct block /with object
Value* native_construct(Value* args, Cursor&) {
    const FrameId parent = is_truthy(args[1]) ? frame_of(args[2]) : base_object;
    *result_value = *make_object(&args[0], parent, 0, OBJECT_CONSTRUCT);
    return result_value;
}
