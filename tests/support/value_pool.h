// Values of many datatypes, with the variants that compare equal to each
// other (letter case, near decimals, zones, zero tuple parts), for the
// randomized tests of the searches.
#pragma once
#include <cstring>
#include <vector>

#include "runtime/datatypes.h"
#include "runtime/symbols.h"
#include "support/block_builder.h"

namespace test_support {

// Builds a fixed list of sample values, in the same order on each call, by refilling one cell and
// pushing a copy of it after each change. Spellings and numbers that differ only slightly are
// pushed close together.
inline std::vector<Value> value_pool() {
    std::vector<Value> pool;
    Value v;
    // Sixteen integers from -3000009 to 12000036, zero among them.
    for (int i = -3; i <= 12; i++) {
        set_integer(v, i * 1000003);
        pool.push_back(v);
    }
    // In doubles 0.1 + 0.2 is 0.30000000000000004, not quite 0.3, while -0.0 == 0.0 although their
    // sign bits differ.
    for (double d : {0.1, 0.3, 0.1 + 0.2, 1.0, -0.0, 0.0, 2.5, 1e300}) {
        set_decimal(v, d);
        pool.push_back(v);
    }
    set_money(v, 2.5);
    pool.push_back(v);
    for (const char* text : {"a", "A", "abc", "ABC", "", "zz"}) {
        set_string(&v, text, static_cast<uint32_t>(std::strlen(text)));
        pool.push_back(v);
    }
    set_string(&v, "ab", 2);
    // Retagged only after set_string has filled the cell, as the binary below is.
    v.type = T_ISSUE;
    pool.push_back(v);
    set_string(&v, "ab", 2);
    v.type = T_BINARY;
    pool.push_back(v);
    for (uint8_t type : {T_WORD, T_SET_WORD, T_LIT_WORD, T_REFINEMENT})
        for (const char* name : {"alpha", "ALPHA", "beta"}) {
            set_unbound_word(v, type, intern_symbol(name));
            pool.push_back(v);
        }
    for (uint32_t c : {'q', 'Q', '1'}) {
        set_char(v, c);
        pool.push_back(v);
    }
    set_pair(v, 1, 2);
    pool.push_back(v);
    set_time(v, 3600, 0);
    pool.push_back(v);
    // 23 * 3600 is 82800 seconds, one hour short of the midnight the next date starts from.
    set_date(v, pack_date(31, 12, 1999), 23 * 3600);
    pool.push_back(v);
    set_date(v, pack_date(1, 1, 2000, 2), 0);
    pool.push_back(v);
    const uint8_t parts[3] = {1, 2, 0};
    set_tuple(v, parts, 2);
    pool.push_back(v);
    // The same array read one part further, so the two tuples differ only by a final zero.
    set_tuple(v, parts, 3);
    pool.push_back(v);
    set_logic(v, true);
    pool.push_back(v);
    set_logic(v, false);
    pool.push_back(v);
    set_none(v);
    pool.push_back(v);
    set_series(v, T_BLOCK, series_id(build_block("1 a")));
    pool.push_back(v);
    set_datatype_value(v, T_INTEGER);
    pool.push_back(v);
    set_datatype_value(v, T_NUMBER);
    pool.push_back(v);
    set_datatype_value(v, T_ANY_WORD);
    pool.push_back(v);
    return pool;
}

}  // namespace test_support
