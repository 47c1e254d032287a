// routine!: a function of a library with its C spec; calls go through the
// host's call marshaller (the evaluator's routine_hook).
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/ffi_hooks.h"
#include "runtime/memory.h"
#include "runtime/types/struct.h"

namespace {

// Creates routine! values from a library and a function name, and answers the reflective actions
// on them from the spec structure in cell 1 of the routine's record.
const Value& spec_structure(const Value& routine) { return *block_at(series_at(routine_record_id(routine)), 1); }

}  // namespace

Value* make_routine_from(Value* args, Cursor& cursor) {
    const uint32_t depth = protect_depth();
    // The library is evaluated before the name, because both are taken from the same cursor. Each
    // result is copied and saved before the next evaluation can replace it.
    const Value library = *eval_next(cursor);
    save_value(library);
    const Value name = *eval_next(cursor);
    save_value(name);
    const Value routine = ffi_make_routine(args[1], library, name);
    restore_protect_depth(depth);
    return answer_value(routine);
}

Value* routine_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_FIRST: return answer_value(spec_structure(args[0]));
    case A_SECOND: {
        Value name;
        // The same text for each routine; the function's own name is not consulted.
        set_series(name, T_STRING, series_id(make_cstr("routine")));
        return answer_value(name);
    }
    case A_THIRD: return struct_spec_block(spec_structure(args[0]));
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
    case A_NOT_EQUAL:
    // Comparisons answer none without looking at either operand.
    case A_STRICT_NOT_EQUAL: return none_value;
    default: raise_cannot_use(T_ROUTINE, action);
    }
}
