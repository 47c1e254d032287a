// library!: a loaded library, known by its load number; the host keeps the
// library table, so every copy of a value sees that it was freed.
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/ffi_hooks.h"
#include "runtime/memory.h"

namespace {

bool same_library(const Value& a, const Value& b) {
    return b.type == T_LIBRARY && library_load_number(a) == library_load_number(b);
}

}  // namespace

Value* library_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_FIRST: {
        if (!ffi_library_is_open(library_slot(args[0]))) raise_error(ERR_NOT_OPEN_LIB);
        Value file;
        set_series(file, T_FILE, library_file_id(args[0]));
        return answer_value(file);
    }
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL: return same_library(args[0], args[1]) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL: return same_library(args[0], args[1]) ? false_value : true_value;
    case A_MAKE:
    case A_TO:
        if (args[1].type != T_FILE) raise_type_words_error(ERR_EXPECT_SET, T_FILE, args[1].type);
        return answer_value(ffi_open_library(args[1]));
    default: raise_cannot_use(T_LIBRARY, action);
    }
}
