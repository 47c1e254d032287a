// The error! datatype: make and to build an error from a text or from a
// block naming its category and message.
#include "runtime/dispatch.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t SPEC_ARGS = 3;

// The position of a word among a frame's fields from `first`, or -1.
int32_t field_position(FrameId f, const Value& word, uint32_t first) {
    if (!is_word_type(word.type)) return -1;
    const int32_t i = find_word_index(f, word);
    return i >= static_cast<int32_t>(first) ? i : -1;
}

// [category message arg1 arg2 arg3 near-block]: the number follows from the
// positions in the catalogue, so the block and the numbers cannot disagree.
Value* make_from_block(const Value& spec) {
    const Series* block = series_of(spec);
    const uint32_t start = index_of(spec);
    const uint32_t n = units_left(block, start);
    const Value* v = block_at(block, start);
    const FrameId catalogue = error_catalogue();
    if (n < 1) raise_invalid_arg(spec);
    const int32_t category = field_position(catalogue, v[0], 1);
    if (category < 0) raise_invalid_arg(v[0]);
    const Value& category_object = block_at(frame_values(catalogue), 0)[category];
    if (category_object.type != T_OBJECT) raise_invalid_arg(v[0]);
    if (n < 2) raise_invalid_arg(spec);
    const int32_t message = field_position(frame_of(category_object), v[1], CATEGORY_FIRST_MESSAGE);
    if (message < 0) raise_invalid_arg(v[1]);

    const uint32_t given = n - 2 < SPEC_ARGS ? n - 2 : SPEC_ARGS;
    Value args[SPEC_ARGS];
    for (uint32_t i = 0; i < given; i++) args[i] = v[2 + i];
    const bool near_given = n > 2 + SPEC_ARGS && is_block_type(v[2 + SPEC_ARGS].type);
    const Value near = near_given ? v[2 + SPEC_ARGS] : Value{};

    GcHold hold;
    const int code = (category - 1) * 100 + message - static_cast<int>(CATEGORY_FIRST_MESSAGE);
    Value* error = make_error_object(code);
    Value* fields = block_data(frame_values(frame_of(*error)));
    for (uint32_t i = 0; i < given; i++) fields[ERROR_ARG1 + i] = args[i];
    if (near_given && index_of(near) < series_of(near)->tail) {
        set_error_near(*error, value_at(near));
    } else if (near_given) {
        set_series(fields[ERROR_NEAR], T_BLOCK, series_id(make_block(nullptr, 0)));
    } else {
        set_error_near(*error, eval.eval_position.series ? eval.eval_position.cell() : nullptr);
    }
    return error;
}

Value* make_from_text(const Value& text) {
    const Value message = text;
    GcHold hold;
    Value* error = make_error_object(ERR_MESSAGE);
    block_data(frame_values(frame_of(*error)))[ERROR_ARG1] = message;
    set_error_near(*error, eval.eval_position.series ? eval.eval_position.cell() : nullptr);
    return error;
}

}  // namespace

Value* error_type_dispatch(Value* args, int action) {
    if (action != A_MAKE && action != A_TO) raise_cannot_use(T_ERROR, action);
    const Value& spec = args[1];
    if (spec.type == T_STRING) return make_from_text(spec);
    if (spec.type == T_BLOCK) return make_from_block(spec);
    raise_invalid_arg(spec);
}
