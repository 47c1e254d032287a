// Rules that the dispatchers of the scalar datatypes share for the second
// argument of an action.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

// An equality action against a datatype that is not compared answers false,
// its negation true; null for every other action.
inline Value* unrelated_equality(int action) {
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return false_value;
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return true_value;
    default: return nullptr;
    }
}

inline Value* logic_out(bool b) { return b ? true_value : false_value; }

// The position a pick or poke names: an integer!, a decimal! truncated, or
// logic (true 1, false 2). A decimal! too large for a position answers 0,
// which no part has; any other datatype is error 305.
inline int32_t part_index(const Value& index) {
    switch (index.type) {
    case T_INTEGER: return as_integer(index);
    case T_LOGIC: return as_logic(index) ? 1 : 2;
    case T_DECIMAL: {
        const double d = as_decimal(index);
        return d >= 1.0 && d < 256.0 ? static_cast<int32_t>(d) : 0;
    }
    default: raise_invalid_arg(index);
    }
}

// Actions 10..20 answered from a three-way comparison d of args[0] with
// args[1]: minimum keeps the first of equals, and so does maximum.
inline Value* ordering_answer(Value* args, int action, int d) {
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return logic_out(d == 0);
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return logic_out(d != 0);
    case A_GREATER: return logic_out(d > 0);
    case A_LESSER: return logic_out(d < 0);
    case A_GREATER_OR_EQUAL: return logic_out(d >= 0);
    case A_LESSER_OR_EQUAL: return logic_out(d <= 0);
    case A_MINIMUM: return d <= 0 ? &args[0] : &args[1];
    default: return d >= 0 ? &args[0] : &args[1];
    }
}

// A value to store: set, as opposed to the unset of a path that reads.
inline bool is_setting(const Value& v) { return v.type != T_UNSET && v.type != T_END; }
