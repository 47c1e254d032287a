// What the oracle device makes of SQL text and values, apart from the
// client: the placeholders of a text, the bytes and external type of an
// argument, the catalogue queries, and the value of a fetched column.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/value.h"

// A placeholder in the text: from its ':' or '&' through its name. A single
// quote toggles a literal; a ':' or '&' not followed by a letter, digit or
// '_' (as in ":=") starts none.
struct OraclePlaceholder {
    uint32_t start;
    uint32_t length;
};
std::vector<OraclePlaceholder> oracle_placeholders(const uint8_t* text, uint32_t length);

// An argument's bytes, appended to the buffer at the next multiple of 8.
struct OracleBind {
    int type;         // the external type
    uint32_t offset;  // into the bind buffer
    uint32_t length;
};
OracleBind oracle_bind_value(const Value& argument, std::vector<uint8_t>& buffer);

// The catalogue query of all_catalog (tables) or all_tab_columns, with a
// condition and a placeholder :p1, :p2 or :p3 for each pattern given.
std::string oracle_catalogue_sql(bool tables, const bool given[3]);

// The external type a column is fetched as: its own for the types kept as
// they are, else a NUL-terminated string.
int oracle_fetch_type(int column_type);
// The value of a fetched column from its slot and returned length.
Value oracle_column_value(int column_type, const uint8_t* data, uint32_t length);
