/*
 * Turns a value into the run of units that a search or edit works with: bytes for a string series,
 * cells for a block series. make_key picks one of two builders by the datatype of the series
 * searched or edited. Each builder points straight into the value's data when that lies in another
 * series, and otherwise fills storage inside the key and points there. Lists take the storage
 * path, since list_values gathers their cells by following links.
 */
#include "runtime/series_key.h"

#include <algorithm>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/mold.h"

namespace {

uint32_t limited(uint32_t n, const uint32_t* limit) { return limit && *limit < n ? *limit : n; }

// Formed text of v appended to the key's own text. The formed series belongs
// to nobody, so the collector is held off until its bytes are copied.
void append_formed(SeriesKey& key, const Value& v) {
    GcHold hold;
    const Series* formed = form_value(v);
    key.text.append(reinterpret_cast<const char*>(formed->data), formed->tail);
}

void append_part(SeriesKey& key, const Value& v) {
    const Series* s = series_of(v);
    const uint32_t n = units_left(s, index_of(v));
    if (n) key.text.append(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), n);
}

// Into a binary! series any-string values give their raw bytes; elsewhere
// every value but a plain any-string (a tag keeps its brackets) is formed.
void append_text_of(SeriesKey& key, uint8_t series_type, const Value& v) {
    if (is_string_type(v.type) && (v.type != T_TAG || series_type == T_BINARY)) {
        append_part(key, v);
    } else {
        append_formed(key, v);
    }
}

// The limit counts bytes of a string value but items of a block or list: a limit of 2 on ["abc"
// "de" "f"] gives the five bytes abcde. A value formed whole ignores it.
void text_key(SeriesKey& key, uint8_t series_type, SeriesId series_id, const Value& value, const uint32_t* limit) {
    if (is_string_type(value.type) && value.type != T_TAG) {
        const Series* s = series_of(value);
        const uint32_t n = limited(units_left(s, index_of(value)), limit);
        if (series_id_of(value) != series_id) {
            key.bytes = n ? bytes_at(s, index_of(value)) : nullptr;
            key.length = n;
            return;
        }
        // An edit may move or overwrite this series' own data, so the key takes a copy.
        key.text.assign(reinterpret_cast<const char*>(bytes_at(s, index_of(value))), n);
    } else if (value.type == T_LIST) {
        std::vector<Value> values = list_values(value);
        values.resize(limited(static_cast<uint32_t>(values.size()), limit));
        for (const Value& v : values) append_text_of(key, series_type, v);
    } else if (is_block_type(value.type)) {
        const Series* s = series_of(value);
        const uint32_t n = limited(units_left(s, index_of(value)), limit);
        // Forming may allocate but moves no data; the values are re-read by index.
        for (uint32_t i = 0; i < n; i++) append_text_of(key, series_type, *block_at(series_of(value), index_of(value) + i));
    } else {
        append_formed(key, value);
    }
    // Set only after the last append, because a growing text may move its buffer.
    key.bytes = reinterpret_cast<const uint8_t*>(key.text.data());
    key.length = static_cast<uint32_t>(key.text.size());
}

void cell_key(SeriesKey& key, SeriesId series_id, const Value& value, bool only, const uint32_t* limit) {
    if (only || !is_block_type(value.type)) {
        key.single = value;
        // The pointer leads into the key itself, so a key must not be copied or moved once made.
        key.cells = &key.single;
        key.length = 1;
        return;
    }
    if (value.type == T_LIST) {
        key.values = list_values(value);
        key.values.resize(limited(static_cast<uint32_t>(key.values.size()), limit));
    } else {
        const Series* s = series_of(value);
        const uint32_t n = limited(units_left(s, index_of(value)), limit);
        if (series_id_of(value) != series_id) {
            key.cells = n ? block_at(s, index_of(value)) : nullptr;
            key.length = n;
            return;
        }
        key.values.assign(block_at(s, index_of(value)), block_at(s, index_of(value)) + n);
    }
    key.cells = key.values.data();
    key.length = static_cast<uint32_t>(key.values.size());
}

}  // namespace

// Text is appended to what the key already holds, so pass a fresh key. A string series ignores
// `only`.
void make_key(SeriesKey& key, uint8_t series_type, SeriesId series_id, const Value& value, bool only,
              const uint32_t* limit) {
    if (is_string_type(series_type)) {
        text_key(key, series_type, series_id, value, limit);
    } else {
        cell_key(key, series_id, value, only, limit);
    }
}

std::vector<Value> list_values(const Value& list) {
    std::vector<Value> values;
    const Series* cells = series_of(list);
    const Series* links = series_at(list_links_id(list));
    if (links->width != 8) return values;
    // Node n stands for cell n - 2, and a link below 2 ends the chain: from node 2 with links 2 to
    // 4 and 4 to 0, cells 0 and 2 are returned.
    uint32_t node = list_node(list);
    // A chain longer than the block would be a corrupted one: stop there.
    for (uint32_t steps = 0; node >= 2 && node < links->tail && steps < cells->tail; steps++) {
        if (node - 2 >= cells->tail) break;
        values.push_back(*block_at(cells, node - 2));
        uint32_t next;
        // The next node is the first four bytes of the eight-byte link unit.
        std::memcpy(&next, unit_at(links, node), sizeof next);
        node = next;
    }
    return values;
}
