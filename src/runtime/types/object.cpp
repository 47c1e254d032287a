// object!: make from a body block or from a prototype object and a body,
// fields read and stored through paths; objects are the same when they share
// one frame.
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

Value* object_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_MAKE: {
        const FrameId prototype = args[0].type == T_OBJECT ? frame_of(args[0]) : 0;
        if (args[1].type == T_BLOCK) {
            *result_value = *make_object(&args[1], prototype, 0, OBJECT_EVALUATE);
        } else if (args[1].type == T_NONE && prototype) {
            *result_value = *make_object(nullptr, prototype, 0, OBJECT_EVALUATE);
        } else {
            raise_invalid_arg(args[1]);
        }
        return result_value;
    }
    case A_PATH: {
        // args[1] the field's word, args[2] the value to store (unset when reading).
        Value* field = is_word_type(args[1].type) ? find_word_value(frame_of(args[0]), args[1]) : nullptr;
        if (!field || field == block_data(frame_values(frame_of(args[0])))) raise_error_arg(ERR_INVALID_PATH, args[1]);
        if (args[2].type != T_UNSET) *field = args[2];
        return field;
    }
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        return args[1].type == T_OBJECT && frame_of(args[0]) == frame_of(args[1]) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return args[1].type == T_OBJECT && frame_of(args[0]) == frame_of(args[1]) ? false_value : true_value;
    default:
        raise_cannot_use(T_OBJECT, action);
    }
}
