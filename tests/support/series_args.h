// Argument frames of the series actions built in C++, and their results in
// the language's own molded form, for the search and edit worker tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "support/block_builder.h"
#include "support/molded.h"

namespace series_args {

inline Value text(const char* t, uint32_t index = 0, uint8_t type = T_STRING) {
    Value v;
    set_string(&v, t, static_cast<uint32_t>(std::strlen(t)));
    v.type = type;
    set_index(v, index);
    return v;
}
inline Value block(const char* source, uint32_t index = 0) {
    Value v;
    set_series(v, T_BLOCK, series_id(test_support::build_block(source)), index);
    return v;
}
inline Value integer(int32_t n) {
    Value v;
    set_integer(v, n);
    return v;
}
inline Value decimal(double d) {
    Value v;
    set_decimal(v, d);
    return v;
}
inline Value character(uint32_t c) {
    Value v;
    set_char(v, c);
    return v;
}
inline Value datatype(uint8_t t) {
    Value v;
    set_datatype_value(v, t);
    return v;
}
inline Value word(const char* name) {
    Value v;
    set_unbound_word(v, T_WORD, intern_symbol(name));
    return v;
}
inline Value logic_value(bool b) {
    Value v;
    set_logic(v, b);
    return v;
}
inline Value unset_cell() {
    Value v;
    set_unset(v);
    return v;
}

// The cells of one call: every refinement and argument none until set.
struct Args {
    Value cell[16];
    Args() {
        for (Value& v : cell) set_none(v);
    }
    Args& at(int i, const Value& v) {
        cell[i] = v;
        return *this;
    }
    Args& flag(int i, bool on = true) {
        if (on) set_logic(cell[i], true);
        return *this;
    }
    Args& refine(int i, const Value& v) { return flag(i).at(i + 1, v); }
};

using test_support::molded;

// The molded result, "index N " before a series result not at its head, or
// "error N" for a raised error.
inline std::string outcome(const std::function<Value*()>& call) {
    try {
        const Value r = *call();
        if (is_series_type(r.type) && index_of(r) > 0) return "index " + std::to_string(index_of(r)) + " " + molded(r);
        return molded(r);
    } catch (const ScriptError& e) {
        return "error " + std::to_string(error_code(e.error));
    }
}

}  // namespace series_args
