// The key of find, select, insert and change: the units that the value stands
// for in the series being searched or edited (bytes for a string series,
// cells for a block series).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/series.h"

struct SeriesKey {
    const uint8_t* bytes = nullptr;  // string series
    const Value* cells = nullptr;    // block series
    uint32_t length = 0;             // units
    // Storage when the key could not point into a value: formed text, a
    // copy of the series itself, a list's values.
    std::string text;
    std::vector<Value> values;
    Value single{};
};

// `value` as a key for a series of datatype `series_type` (held by
// `series_id`): `only` keeps a block value whole in a block series; `limit`
// (when not null) caps the units taken from a series value. The key points
// into `value`'s series or its own storage; nothing allocates after it is made
// but the edit itself, which never moves another series' data.
void make_key(SeriesKey& key, uint8_t series_type, SeriesId series_id, const Value& value, bool only,
              const uint32_t* limit);

// The values of a list! from its current node, in list order.
std::vector<Value> list_values(const Value& list);
