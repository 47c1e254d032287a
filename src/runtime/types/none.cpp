// none!: equal only to none; make and to give none whatever the source.
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"

Value* none_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        return args[1].type == T_NONE ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return args[1].type == T_NONE ? false_value : true_value;
    case A_MAKE:
    case A_TO:
    case A_REMOVE:
    case A_CLEAR:
        return none_value;
    default:
        raise_cannot_use(T_NONE, action);
    }
}
