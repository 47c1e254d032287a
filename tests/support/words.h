// An unbound word! of a spelling, for tests that build values by hand.
#pragma once
#include "runtime/symbols.h"

namespace test_support {

inline Value word(const char* name) {
    Value w;
    make_word_cell(w, intern_symbol(name));
    return w;
}

}  // namespace test_support
