// The contents of a hash index, independent of the order of its chains,
// for tests that compare an index kept up to date with a fresh rebuild.
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "runtime/hash_index.h"

namespace test_support {

// The index as a map from slot to the sorted positions of its chain, the hash
// each position is entered with, and the number of positions covered: two
// indexes that agree here find the same values.
struct IndexView {
    std::map<uint32_t, std::vector<uint32_t>> chains;
    std::map<uint32_t, uint32_t> hashes;
    uint32_t in_use = 0;
    bool operator==(const IndexView&) const = default;
};

inline IndexView view_of(const Series* index) {
    IndexView v;
    const auto* all = reinterpret_cast<const HashEntry*>(index->data);
    v.in_use = all[0].next;
    const uint32_t size = all[0].hash;
    const auto* heads = reinterpret_cast<const uint32_t*>(all + 1);
    const HashEntry* at = all + 1 + hash_head_entries(size);
    for (uint32_t slot = 1; slot <= 2 * size; slot++) {
        if (heads[slot] == HASH_NONE) continue;
        std::vector<uint32_t>& chain = v.chains[slot];
        for (uint32_t q = heads[slot], prev = CHAIN_HEAD | slot; q != HASH_NONE && q < v.in_use; prev = q, q = at[q].next) {
            chain.push_back(q);
            v.hashes[q] = at[q].hash;
            // A position entered in another slot, or a link back that does not
            // name the one before, shows as a stray entry.
            if (hash_slot(at[q].hash, size) != slot || at[q].prev != prev) chain.push_back(HASH_NONE);
            if (chain.size() > index->tail) break;
        }
        std::sort(chain.begin(), chain.end());
    }
    return v;
}

inline std::string describe(const IndexView& v) {
    std::string out = "in use " + std::to_string(v.in_use) + ":";
    for (const auto& [slot, chain] : v.chains) {
        out += " " + std::to_string(slot) + "[";
        for (uint32_t p : chain) out += std::to_string(p) + " ";
        out += "]";
    }
    out += " hashes";
    for (const auto& [p, h] : v.hashes) out += " " + std::to_string(p) + ":" + std::to_string(h);
    return out;
}

// The index of a hash! against a rebuild of the same table size: empty
// when they agree, else both described.
inline std::string index_disagreement(const Value& hash) {
    Value fresh = hash;
    fresh.w3 = series_id(copy_series(series_at(hash.w3)));
    hash_index_rebuild(fresh, 0);
    const IndexView got = view_of(series_at(hash.w3));
    const IndexView want = view_of(series_at(fresh.w3));
    free_hash_index(series_at(fresh.w3));
    if (got == want) return "";
    return "got  " + describe(got) + "\nwant " + describe(want);
}

}  // namespace test_support
