// The general ordering of two values, used by every comparison, search and
// sort; the /part length rule; the length of a series from its index.
#pragma once
#include <cstdint>

#include "runtime/series.h"

// Signed ordering of a and b; 0 means equal. Values of different datatypes
// (other than integer!/decimal!) order by datatype number.
int compare_values(const Value& a, const Value& b, bool is_case);

// Byte parts from each value's index: the first differing bytes (folded to
// upper case unless is_case) decide, else the shorter part orders first.
int compare_bytes(const Value& a, const Value& b, bool is_case);
// Raw bytes; pixels (4 bytes per unit) when by_unit is set for image! data.
int compare_binaries(const Value& a, const Value& b, bool by_unit);
int compare_blocks(const Value& a, const Value& b, bool is_case);

// The first cell from `index` that compare_values without case calls equal
// to `value`; -1 when none is.
int32_t find_value_in_block(const Series* s, uint32_t index, const Value& value);

// Units from the value's index to the tail, 0 when the index is past it.
uint32_t series_length(const Value& v);

// 0 when the bytes from `index` differ from the text or have another length,
// 1 when they equal it but for letter case, 2 when identical.
int equal_text_i(const Series* s, uint32_t index, const char* text, uint32_t length);

// The /part rule: the count of units `range` selects from v. A negative
// count moves v's index back (not past the head) and counts the units moved.
uint32_t part_length(Value& v, const Value& range);
