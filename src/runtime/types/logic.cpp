// logic!: the logical operators, equality, and conversion by truth.
#include <ctime>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/random.h"

namespace {

// none counts as false; any other datatype cannot be combined.
bool logic_operand(const Value& b) {
    if (b.type == T_LOGIC) return as_logic(b);
    if (b.type == T_NONE) return false;
    raise_type_words_error(ERR_EXPECT_SET, T_LOGIC, b.type);
}

Value* logic_result(bool b) { return b ? true_value : false_value; }

// Make and to accept every datatype here, unlike logic_operand: only none, false and a zero number
// give false. -0.0 compares equal to 0.0, so it is false too, and a string or block is true
// whatever it holds.
bool converts_to_true(const Value& source) {
    switch (source.type) {
    case T_NONE: return false;
    case T_LOGIC: return as_logic(source);
    case T_INTEGER: return as_integer(source) != 0;
    case T_DECIMAL: return as_decimal(source) != 0.0;
    default: return true;
    }
}

}  // namespace

Value* logic_type_dispatch(Value* args, int action) {
    const bool a = as_logic(args[0]);
    switch (action) {
    // The second operand is checked only when a leaves the answer open: false with an integer! is
    // false, true with an integer! is an error.
    case A_AND: return logic_result(a && logic_operand(args[1]));
    case A_OR: return logic_result(a || logic_operand(args[1]));
    case A_XOR: return logic_result(a != logic_operand(args[1]));
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        return logic_result(args[1].type == T_LOGIC && as_logic(args[1]) == a);
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return logic_result(!(args[1].type == T_LOGIC && as_logic(args[1]) == a));
    case A_COMPLEMENT: return logic_result(!a);
    case A_RANDOM: {
        const bool secure = is_truthy(args[2]);
        // A seeding call: true seeds from the clock in seconds, false from the fixed RANDOM_START,
        // so the sequence can be repeated. Nothing is drawn, and the answer is unset.
        if (is_truthy(args[1])) {
            set_random_seed(a ? static_cast<uint32_t>(std::time(nullptr)) : RANDOM_START);
            return unset_value;
        }
        return logic_result(random_number(secure) & 1);
    }
    case A_MAKE:
    case A_TO:
        return logic_result(converts_to_true(args[1]));
    default:
        raise_cannot_use(T_LOGIC, action);
    }
}
