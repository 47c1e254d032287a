/*
 * Turns a /part argument into a count of units from a value's index, raising errors before it
 * clips.
 */
#include "runtime/natives/part_range.h"

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/series.h"

uint32_t clipped_index(const Value& v) { return std::min(index_of(v), series_of(v)->tail); }

uint32_t part_range_count(const Value& v, const Value& range, int64_t least) {
    int64_t n;
    if (range.type == T_INTEGER) {
        n = as_integer(range);
    } else if (is_series_type(range.type) && series_id_of(range) == series_id_of(v)) {
        // A range before v's index gives a negative count: v at 5 and range at 3 give -2.
        n = int64_t{index_of(range)} - index_of(v);
    } else {
        raise_invalid_arg(range);
    }
    if (n < least) raise_error_arg(ERR_OUT_OF_RANGE, range);
    return static_cast<uint32_t>(std::min<int64_t>(n, units_left(series_of(v), index_of(v))));
}
