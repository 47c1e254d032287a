// datatype!: equality by type number; make and to of a real datatype go on
// to that datatype's dispatcher.
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Compares datatype! values by the type number they hold and serves make and to. When the target
// is a real datatype other than datatype! itself, the call goes with the same args to that type's
// dispatcher. Otherwise the argument must be a datatype! value, which is copied, or a word, which
// is looked up among the type names.
bool names_same_type(const Value& a, const Value& b) {
    return b.type == T_DATATYPE && datatype_of(a) == datatype_of(b);
}

// The datatype! value whose word has the word's canonical symbol.
Value* datatype_from_word(Value* args) {
    const uint32_t symbol = canonical_symbol(word_symbol(args[1]));
    for (uint8_t n = 0; n < T_MAX; ++n) {
        // A zero entry stands for no name and is skipped; both sides are made canonical before
        // they are compared.
        if (datatype_symbols[n] != 0 && canonical_symbol(datatype_symbols[n]) == symbol) {
            set_datatype_value(args[0], n);
            return args;
        }
    }
    raise_error_arg(ERR_INVALID_ARG, args[1]);
}

}  // namespace

Value* datatype_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        return names_same_type(args[0], args[1]) ? true_value : false_value;
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return names_same_type(args[0], args[1]) ? false_value : true_value;
    case A_MAKE:
    case A_TO: {
        const uint8_t target = datatype_of(args[0]);
        // The bound on target keeps the table index in range.
        if (target != T_DATATYPE && !is_pseudo_type(target) && target < T_MAX)
            return datatype_action_table[target](args, action);
        if (args[1].type == T_DATATYPE) {
            args[0] = args[1];
            return args;
        }
        if (args[1].type == T_WORD) return datatype_from_word(args);
        raise_error_arg(ERR_INVALID_ARG, args[1]);
    }
    default:
        raise_cannot_use(T_DATATYPE, action);
    }
}
