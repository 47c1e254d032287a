// The set operations over records of blocks and strings, and over bitsets.
// Each makes two passes, over set1 and then set2; a record that passes its
// pass's rule joins the result unless a record with the same key is there.
// Lookups go through hash indexes (blocks) or hashed record keys (strings),
// so the operations take linear time.
#include "runtime/natives/sets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/hash_index.h"
#include "runtime/list_nodes.h"
#include "runtime/memory.h"
#include "runtime/natives/part_range.h"
#include "runtime/symbols.h"
#include "runtime/types/date_time.h"

namespace {

enum SetOp { UNION, INTERSECT, EXCLUDE, DIFFERENCE, UNIQUE };
// FOUND and NOT_FOUND refer to the record's key in the other set, not in the result; NO_PASS
// leaves the set out altogether.
enum PassRule { NO_PASS, EVERY, FOUND, NOT_FOUND };
enum SetArg { SET1, SET2, CASE, SKIP, SIZE };

struct Rules {
    PassRule first, second;
};

// With set1 of 1 2 2 3 and set2 of 2 3 4, union gives 1 2 3 4, intersect 2 3 and exclude 1.
// Difference takes 1 in its first pass and 4 in its second, giving 1 4. Repeats are dropped later
// by the passes, not by these rules.
Rules rules_of(SetOp op) {
    switch (op) {
    case UNION: return {EVERY, EVERY};
    case INTERSECT: return {FOUND, NO_PASS};
    case EXCLUDE: return {NOT_FOUND, NO_PASS};
    case DIFFERENCE: return {NOT_FOUND, NOT_FOUND};
    case UNIQUE: return {EVERY, NO_PASS};
    }
    return {NO_PASS, NO_PASS};
}

bool lookup_needed(PassRule rule) { return rule == FOUND || rule == NOT_FOUND; }
// For NOT_FOUND the comparison is false == found, so a missing key passes. NO_PASS would act the
// same way here, which is why the passes return on it before they ask.
bool passes(PassRule rule, bool found) { return rule == EVERY || (rule == FOUND) == found; }

// ---- blocks -----------------------------------------------------------------------

// The distinct keys (first values of records) met so far, kept as a hash! of
// its own: as each key enters only once, lookups in it stay short even when
// the sets repeat values. A few keys are searched in turn: an index's table
// starts at 256 slots, and small sets are the common case (start-up alone
// runs over a hundred of them).
constexpr uint32_t KEYS_BEFORE_INDEX = 16;

// Nothing here undoes save_value when a KeySet goes away: block_set_operation notes the protect
// depth before it makes one and restores it at the end, so another user must do likewise.
struct KeySet {
    // A plain block while it holds few keys, then a hash! with an index; add makes the change.
    Value hash;

    KeySet() {
        set_series(hash, T_BLOCK, series_id(make_block(nullptr, 0)));
        save_value(hash);
    }
    bool contains(const Value& key, bool is_case) const {
        const uint32_t tail = series_of(hash)->tail;
        // A position below the tail means the key is there, so a miss must come back as the tail
        // or beyond.
        return hash_find(hash, 0, tail, &key, 1, is_case, false, 1) < tail;
    }
    // Answers whether the key was new.
    bool add(const Value& key, bool is_case) {
        if (contains(key, is_case)) return false;
        const uint32_t position = series_of(hash)->tail;
        append_value(series_of(hash), key);
        if (hash.type != T_HASH) {
            // position + 1 is the number of keys after the append: positions 0 to 14 return here,
            // and the 16th key, at position 15, has the index built over what is there so far.
            if (position + 1 < KEYS_BEFORE_INDEX) return true;
            make_hash_index(hash);
            // Saved again, as the constructor saved the value while it was still a plain block.
            save_value(hash);
        } else if (hash_index_enter(hash, position, 1)) {
            hash_index_rebuild(hash, 0);
        }
        return true;
    }
};

struct BlockPart {
    const Series* block;
    uint32_t start, length;
};

// The clipped start never exceeds the tail, so the unsigned length cannot wrap; an index past the
// tail gives an empty part.
BlockPart block_part(const Value& set) {
    const uint32_t start = clipped_index(set);
    return {series_of(set), start, series_of(set)->tail - start};
}

// The first value of each record is its key: 5 cells with k of 2 give the keys at offsets 0, 2 and
// 4, the last from a record of one cell.
void add_keys(KeySet& keys, const BlockPart& part, bool is_case, uint32_t k) {
    for (uint32_t q = part.start; q < part.start + part.length; q += k) keys.add(*block_at(part.block, q), is_case);
}

void block_pass(const BlockPart& from, PassRule rule, const KeySet* other, KeySet& seen, Series* out, bool is_case,
                uint32_t k) {
    if (rule == NO_PASS) return;
    for (uint32_t q = from.start; q < from.start + from.length; q += k) {
        const Value key = *block_at(from.block, q);
        // other is null when the rule needs no lookup, so the test of the rule must come first.
        if (lookup_needed(rule) && !passes(rule, other->contains(key, is_case))) continue;
        // Keys alone decide what is a repeat: with k of 2, the cells 1 a 1 b give just 1 a, the
        // first record met.
        if (!seen.add(key, is_case)) continue;
        // The last record may be short, and its length is cut to what the part still holds: 5
        // cells with k of 2 copy as 2, 2 and 1.
        append_series(out, block_at(from.block, q), std::min(k, from.start + from.length - q));
    }
}

Value block_set_operation(const Value& set1, const Value& set2, SetOp op, bool is_case, uint32_t k) {
    const Rules rules = rules_of(op);
    const uint32_t depth = protect_depth();
    const BlockPart part1 = block_part(set1);
    // unique has no second pass, so part2 only fills the place of a second set.
    const BlockPart part2 = op == UNIQUE ? part1 : block_part(set2);
    std::optional<KeySet> keys1, keys2;
    // The sets cross over: the second pass looks its records up in set1, and the first in set2.
    // union and unique need no lookup and build neither set.
    if (lookup_needed(rules.second)) add_keys(keys1.emplace(), part1, is_case, k);
    if (lookup_needed(rules.first)) add_keys(keys2.emplace(), part2, is_case, k);
    KeySet seen;
    Value result;
    set_series(result, T_BLOCK, series_id(make_block(nullptr, 0)));
    save_value(result);
    block_pass(part1, rules.first, keys2 ? &*keys2 : nullptr, seen, series_of(result), is_case, k);
    block_pass(part2, rules.second, keys1 ? &*keys1 : nullptr, seen, series_of(result), is_case, k);
    // The result takes set1's type, except that a hash! goes through a plain block first, since it
    // has no index until the next step makes one.
    set_series(result, set1.type == T_HASH ? uint8_t{T_BLOCK} : set1.type, series_id_of(result));
    if (set1.type == T_HASH) make_hash_index(result);
    restore_protect_depth(depth);
    return result;
}

// Lists are operated on as blocks of their values in list order.
Value list_set_operation(const Value& set1, const Value& set2, SetOp op, bool is_case, uint32_t k) {
    const uint32_t depth = protect_depth();
    Value block1, block2;
    set_series(block1, T_BLOCK, series_id(list_to_block(set1)));
    save_value(block1);
    // For unique both blocks share one series, which saves converting the same list twice.
    set_series(block2, T_BLOCK, series_id(op == UNIQUE ? series_of(block1) : list_to_block(set2)));
    save_value(block2);
    Value result = block_set_operation(block1, block2, op, is_case, k);
    restore_protect_depth(depth);
    make_list(result);
    return result;
}

// ---- strings ----------------------------------------------------------------------

// Records of k bytes (the last may be shorter), keyed by their bytes folded
// to one case unless case counts.
class RecordSet {
public:
    RecordSet(uint32_t k, bool is_case) : k_(k), is_case_(is_case) {}

    void add(const uint8_t* p, uint32_t n) {
        // k decides the store: single bytes go into a table of 256 flags, records of full length
        // into the hashed set, and a shorter last record into a small list of its own.
        if (k_ == 1) {
            single_[fold(p[0])] = true;
        } else if (n == k_) {
            whole_.insert(key(p, n));
        } else {
            short_.push_back(key(p, n));
        }
    }

    // A shorter key matches any record that it begins, as a text search would.
    bool contains(const uint8_t* p, uint32_t n) const {
        if (k_ == 1) return single_[fold(p[0])];
        const std::string wanted = key(p, n);
        if (n == k_) return whole_.count(wanted) != 0;
        // With k of 3, a wanted "ab" is found when "abc" is stored. The reverse does not hold: a
        // wanted "abc" has full length and is looked up among the full records alone.
        const auto begins = [&](const std::string& record) { return record.compare(0, n, wanted) == 0; };
        // This scan is linear in the records, but just the last record of a text can be short, so
        // a pass reaches it for one record at most.
        return std::any_of(whole_.begin(), whole_.end(), begins) || std::any_of(short_.begin(), short_.end(), begins);
    }

private:
    uint8_t fold(uint8_t c) const { return is_case_ ? c : lower_case_table[c]; }
    std::string key(const uint8_t* p, uint32_t n) const {
        std::string s(reinterpret_cast<const char*>(p), n);
        // The byte is made unsigned before it indexes the case table; a char above 127 could
        // otherwise be a negative index.
        for (char& c : s) c = static_cast<char>(fold(static_cast<uint8_t>(c)));
        return s;
    }

    uint32_t k_;
    bool is_case_;
    std::array<bool, 256> single_{};
    std::unordered_set<std::string> whole_;
    std::vector<std::string> short_;
};

// A view into the series' own bytes, not a copy, so the series must stay unchanged while the
// passes read it.
struct TextPart {
    const uint8_t* bytes;
    uint32_t length;
};

TextPart text_part(const Value& set) {
    const uint32_t start = clipped_index(set);
    return {bytes_at(series_of(set), start), series_of(set)->tail - start};
}

RecordSet records_of(const TextPart& part, uint32_t k, bool is_case) {
    RecordSet set(k, is_case);
    for (uint32_t q = 0; q < part.length; q += k) set.add(part.bytes + q, std::min(k, part.length - q));
    return set;
}

void text_pass(const TextPart& from, PassRule rule, const RecordSet* other, RecordSet& seen, std::string& out,
               uint32_t k) {
    if (rule == NO_PASS) return;
    for (uint32_t q = 0; q < from.length; q += k) {
        const uint8_t* record = from.bytes + q;
        const uint32_t n = std::min(k, from.length - q);
        if (lookup_needed(rule) && !passes(rule, other->contains(record, n))) continue;
        // The prefix rule of contains applies to the result too: "abcab" with k of 3 has the
        // records "abc" and "ab", and the second is dropped because it begins the first. A record
        // is copied out in its own case, as folding touches the keys alone.
        if (seen.contains(record, n)) continue;
        seen.add(record, n);
        out.append(reinterpret_cast<const char*>(record), n);
    }
}

Value text_set_operation(const Value& set1, const Value& set2, SetOp op, bool is_case, uint32_t k) {
    const Rules rules = rules_of(op);
    const TextPart part1 = text_part(set1);
    const TextPart part2 = op == UNIQUE ? part1 : text_part(set2);
    // A set that no rule needs is left empty, so the passes can take an address without a null
    // test; they do not consult it then.
    const RecordSet records1 = lookup_needed(rules.second) ? records_of(part1, k, is_case) : RecordSet(k, is_case);
    const RecordSet records2 = lookup_needed(rules.first) ? records_of(part2, k, is_case) : RecordSet(k, is_case);
    RecordSet seen(k, is_case);
    std::string out;
    text_pass(part1, rules.first, &records2, seen, out, k);
    text_pass(part2, rules.second, &records1, seen, out, k);
    // Two long texts can together outgrow the limit, so the size is tested before it is narrowed
    // to 32 bits.
    if (out.size() > INT32_MAX) raise_error(ERR_NO_MEMORY);
    Value result;
    // The result is a string! whichever string type the sets have.
    set_series(result, T_STRING, series_id(make_bytes(out.data(), static_cast<uint32_t>(out.size()))));
    return result;
}

// ---- bitsets ----------------------------------------------------------------------

uint8_t byte_or_zero(const Series* s, uint32_t i) { return i < s->tail ? *bytes_at(s, i) : 0; }

// Works byte by byte, the shorter set read as if it went on in zeros, so the result is as long as
// the longer one. With x of 1100 and y of 1010 in binary, union is 1110, intersect 1000, exclude
// 0100 and difference 0110.
Value bitset_set_operation(const Value& set1, const Value& set2, SetOp op) {
    const Series* a = series_of(set1);
    const Series* b = series_of(set2);
    const uint32_t length = std::max(a->tail, b->tail);
    // One byte more than the content, as room for the terminator.
    Series* result = make_series(length + 1, 1);
    for (uint32_t i = 0; i < length; i++) {
        const uint8_t x = byte_or_zero(a, i);
        const uint8_t y = byte_or_zero(b, i);
        uint8_t r = 0;
        switch (op) {
        case UNION:
        case UNIQUE: r = x | y; break;
        case INTERSECT: r = x & y; break;
        case EXCLUDE: r = x & ~y; break;
        case DIFFERENCE: r = (x & ~y) | (y & ~x); break;
        }
        *bytes_at(result, i) = r;
    }
    result->tail = length;
    term_series(result);
    Value v;
    set_series(v, T_BITSET, series_id(result));
    return v;
}

// ---- the natives --------------------------------------------------------------------

Value* set_operation(Value* args, const Value& set2, SetOp op, bool is_case, const Value* skip) {
    // set1 is the argument slot itself, and the result is written over it. Each worker returns its
    // result by value, so the slot changes after the set has been read.
    Value& set1 = args[SET1];
    // The types must be the same, not merely related: two different string types raise here too.
    if (set1.type != set2.type || set1.type == T_IMAGE) raise_type_words_error(ERR_EXPECT_SET, set1.type, set2.type);
    // A size below 1 counts as 1; the loops step by k and would not advance with 0.
    const uint32_t k = skip && as_integer(*skip) > 1 ? static_cast<uint32_t>(as_integer(*skip)) : 1;
    if (set1.type == T_BITSET) {
        set1 = bitset_set_operation(set1, set2, op);
    } else if (is_string_type(set1.type)) {
        set1 = text_set_operation(set1, set2, op, is_case, k);
    } else if (set1.type == T_LIST) {
        set1 = list_set_operation(set1, set2, op, is_case, k);
    } else {
        set1 = block_set_operation(set1, set2, op, is_case, k);
    }
    return &set1;
}

// The size slot is read only when /skip is on; a null skip makes each unit a record.
Value* two_set_native(Value* args, SetOp op) {
    const Value* skip = is_truthy(args[SKIP]) ? &args[SIZE] : nullptr;
    return set_operation(args, args[SET2], op, is_truthy(args[CASE]), skip);
}

}  // namespace

Value* native_union(Value* args, Cursor&) { return two_set_native(args, UNION); }

Value* native_intersect(Value* args, Cursor&) { return two_set_native(args, INTERSECT); }

Value* native_exclude(Value* args, Cursor&) { return two_set_native(args, EXCLUDE); }

// Of two dates, the time between them.
Value* native_difference(Value* args, Cursor&) {
    const bool date1 = args[SET1].type == T_DATE;
    const bool date2 = args[SET2].type == T_DATE;
    if (date1 && date2) return date_difference(args[SET1], args[SET2]);
    // With one date, the error names the argument that is not a date.
    if (date1 || date2) raise_invalid_arg(date1 ? args[SET2] : args[SET1]);
    return two_set_native(args, DIFFERENCE);
}

// unique's frame: set, /case, /skip, size.
Value* native_unique(Value* args, Cursor&) {
    // This frame has no second set, so the slots after the first do not match SetArg and are given
    // by number.
    const Value* skip = is_truthy(args[2]) ? &args[3] : nullptr;
    // A copy, as set_operation writes its result into args[0] and takes the second set by
    // reference.
    const Value set = args[0];
    return set_operation(args, set, UNIQUE, is_truthy(args[1]), skip);
}
