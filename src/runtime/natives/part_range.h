// The /part range of the natives that change a series in place: an integer
// count, or a position in the same series giving the end.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// The units from v's index that `range` selects, clipped to the tail. A count
// below `least` raises 314 (out-of-range); a value that is neither an integer
// nor a position in v's series raises 305.
uint32_t part_range_count(const Value& v, const Value& range, int64_t least);

// v's index clipped to its series' tail.
uint32_t clipped_index(const Value& v);
