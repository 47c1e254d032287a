// bitset!: a byte series whose bit for character code c is bit (c AND 7) of
// byte c >> 3, least significant first; the value's index counts bytes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/compare.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/series_types.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t TEXT_BITS = 256;  // a bitset made from text, a character or a block

Value* logic_out(bool b) { return b ? true_value : false_value; }

// The bytes from the index.
struct Bits {
    // Points straight into the series data, so a view holds only as long as that data stays where
    // it is.
    uint8_t* bytes;
    // Always a multiple of 8, as it comes from whole bytes, so bytes_count loses nothing.
    uint64_t count;  // bits
    uint32_t bytes_count() const { return static_cast<uint32_t>(count / 8); }
};

// An index past the tail is brought back to it, which gives an empty view instead of a
// wrapped-round length. The length is widened before it is multiplied by 8, so the bit count
// cannot overflow 32 bits.
Bits bits_of(const Value& v) {
    Series* s = series_of(v);
    const uint32_t index = std::min(index_of(v), s->tail);
    return Bits{bytes_at(s, index), uint64_t{s->tail - index} * 8};
}

// The range test comes first, so a bit past the end reads as clear and no byte outside the series
// is touched. Bit 10, for example, is bit 2 of byte 1.
bool bit_is_set(const Bits& b, uint64_t n) { return n < b.count && (b.bytes[n >> 3] >> (n & 7) & 1); }

// There is no range check here: the caller must already know that n is below b.count.
void change_bit(const Bits& b, uint64_t n, bool set) {
    if (set)
        b.bytes[n >> 3] = static_cast<uint8_t>(b.bytes[n >> 3] | 1u << (n & 7));
    else
        b.bytes[n >> 3] = static_cast<uint8_t>(b.bytes[n >> 3] & ~(1u << (n & 7)));
}

bool is_dash_word(const Value& v) {
    if (v.type != T_WORD) return false;
    const Series* name = symbol_name(word_symbol(v));
    return name->tail == 1 && *bytes_at(name, 0) == '-';
}

// The bits a value names for insert and remove: a char!, an integer! or the
// characters of a string; every one must lie inside the bitset (else 305).
// All are checked before any bit changes.
void change_bits(const Bits& b, const Value& v, bool set) {
    if (v.type == T_CHAR || v.type == T_INTEGER) {
        // Both kinds are widened to 64 bits, so a large character code stays positive and a
        // negative integer! is caught before the unsigned comparison.
        const int64_t n = v.type == T_CHAR ? int64_t{as_char(v)} : as_integer(v);
        if (n < 0 || static_cast<uint64_t>(n) >= b.count) raise_invalid_arg(v);
        change_bit(b, static_cast<uint64_t>(n), set);
        return;
    }
    if (!is_string_type(v.type)) raise_invalid_arg(v);
    const Series* s = series_of(v);
    const uint32_t index = std::min(index_of(v), s->tail);
    // This pass can fail only in a bitset shorter than 256 bits: one of 64 bits refuses "a", whose
    // code is 97.
    for (uint32_t k = index; k < s->tail; k++)
        if (*bytes_at(s, k) >= b.count) raise_invalid_arg(v);
    for (uint32_t k = index; k < s->tail; k++) change_bit(b, *bytes_at(s, k), set);
}

// A block of characters, strings, and ranges written char - char.
void set_block_bits(const Bits& b, const Value& block) {
    const Series* s = series_of(block);
    for (uint32_t k = std::min(index_of(block), s->tail); k < s->tail; k++) {
        const Value& v = *block_at(s, k);
        // A range takes three cells: the character, the dash word and the end character. A dash
        // that does not follow a character is not a range and ends in the error at the bottom of
        // the loop.
        if (v.type == T_CHAR && k + 1 < s->tail && is_dash_word(*block_at(s, k + 1))) {
            const Value* end = k + 2 < s->tail ? block_at(s, k + 2) : nullptr;
            // A missing end, an end that is not a char! and an end below the start all raise the
            // same error; equal ends set a single bit.
            if (!end || end->type != T_CHAR || as_char(*end) < as_char(v)) raise_error(ERR_PAST_END);
            // A range reaching past the bitset is cut off at its last bit without an error,
            // whereas a single character out there is refused by change_bits.
            for (uint32_t c = as_char(v); c <= as_char(*end) && c < b.count; c++) change_bit(b, c, true);
            // Together with the loop's own step this moves past the dash and the end character.
            k += 2;
        } else if (v.type == T_CHAR || is_string_type(v.type)) {
            change_bits(b, v, true);
        } else {
            raise_invalid_arg(v);
        }
    }
}

// The size is settled from the source's datatype first, then a zeroed series is made and stored in
// args[0], and only then are the bits filled in through a view of it. An integer! source is a size
// in bits and sets none of them: 16 gives two clear bytes, while 12 is refused because it is not a
// multiple of 8.
Value* make_bitset(Value* args) {
    const Value source = args[1];
    uint64_t bits;
    switch (source.type) {
    case T_INTEGER:
        if (as_integer(source) < 0 || as_integer(source) % 8 != 0) raise_invalid_arg(source);
        bits = static_cast<uint64_t>(as_integer(source));
        break;
    case T_STRING: case T_CHAR: case T_BLOCK: bits = TEXT_BITS; break;
    case T_BINARY: bits = uint64_t{series_length(source)} * 8; break;
    default: raise_invalid_arg(source);
    }
    // Only a binary! can fail here: 268435456 bytes would be 2147483648 bits, one more than the
    // limit.
    if (bits > INT32_MAX) raise_invalid_arg(source);  // length? counts bits in an integer!
    const uint32_t bytes = static_cast<uint32_t>(bits / 8);
    Series* s = make_series(bytes + 1, 1);
    // Clears the spare byte behind the tail as well as the bits.
    std::memset(bytes_at(s, 0), 0, bytes + 1);
    s->tail = bytes;
    set_series(args[0], T_BITSET, series_id(s));
    const Bits b = bits_of(args[0]);
    if (source.type == T_BINARY)
        std::memcpy(b.bytes, bytes_at(series_of(source), std::min(index_of(source), series_of(source)->tail)), bytes);
    else if (source.type == T_BLOCK)
        set_block_bits(b, source);
    else if (source.type != T_INTEGER)
        change_bits(b, source, true);
    return args;
}

// find: a character's bit, bit n, or whether every character of a text is set.
Value* find_bits(Value* args) {
    const Bits b = bits_of(args[0]);
    const Value& v = args[1];
    switch (v.type) {
    case T_CHAR: return bit_is_set(b, as_char(v)) ? true_value : none_value;
    case T_INTEGER:
        if (as_integer(v) < 0 || static_cast<uint64_t>(as_integer(v)) >= b.count) raise_invalid_arg(v);
        return bit_is_set(b, static_cast<uint64_t>(as_integer(v))) ? true_value : none_value;
    default:
        break;
    }
    if (!is_string_type(v.type)) raise_invalid_arg(v);
    // An empty bitset is refused before the text is looked at, even when the text is empty too.
    // With a bitset that has bits, an empty text gives true, as no character fails the test.
    if (b.count == 0) raise_error_arg(ERR_OUT_OF_RANGE, args[0]);
    const Series* s = series_of(v);
    for (uint32_t k = std::min(index_of(v), s->tail); k < s->tail; k++)
        if (!bit_is_set(b, *bytes_at(s, k))) return none_value;
    return true_value;
}

// Against another datatype the equality actions still have an answer, while the ordering ones,
// minimum and maximum among them, raise an error.
Value* compare_bitsets(Value* args, int action) {
    if (args[1].type != T_BITSET) {
        switch (action) {
        case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return false_value;
        case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return true_value;
        default: raise_type_words_error(ERR_EXPECT_SET, T_BITSET, args[1].type);
        }
    }
    const int d = compare_bytes(args[0], args[1], true);
    switch (action) {
    case A_SAME: case A_EQUAL: case A_STRICT_EQUAL: return logic_out(d == 0);
    case A_NOT_EQUAL: case A_STRICT_NOT_EQUAL: return logic_out(d != 0);
    case A_GREATER: return logic_out(d > 0);
    case A_LESSER: return logic_out(d < 0);
    case A_GREATER_OR_EQUAL: return logic_out(d >= 0);
    case A_LESSER_OR_EQUAL: return logic_out(d <= 0);
    // On a tie both minimum and maximum return the first argument. The default case is maximum,
    // the one action left in the range the dispatcher passes on.
    case A_MINIMUM: return d <= 0 ? &args[0] : &args[1];
    default: return d >= 0 ? &args[0] : &args[1];
    }
}

}  // namespace

Value* bitset_type_dispatch(Value* args, int action) {
    // These come before the view is taken because args[0] need not hold a bitset yet; make_bitset
    // writes the new one there.
    if (action == A_MAKE || action == A_TO) return make_bitset(args);
    if (action >= A_SAME && action <= A_MAXIMUM) return compare_bitsets(args, action);
    const Bits b = bits_of(args[0]);
    switch (action) {
    case A_NEGATE:
    case A_COMPLEMENT:
        complement_series(args[0]);
        return args;
    // True when no bit is set from the index on, which includes a view of no bytes.
    case A_TAIL_Q:
        for (uint32_t k = 0; k < b.bytes_count(); k++)
            if (b.bytes[k]) return false_value;
        return true_value;
    case A_LENGTH_Q:
        set_integer(args[0], static_cast<int32_t>(std::min<uint64_t>(b.count, INT32_MAX)));
        return args;
    case A_FIND: return find_bits(args);
    case A_COPY:
        set_series(args[0], T_BITSET, series_id(make_bytes(b.bytes, b.bytes_count())));
        return args;
    // Insert never lengthens the bitset: a bit outside it is an error from change_bits.
    case A_INSERT:
        change_bits(b, args[1], true);
        return args;
    case A_REMOVE:
        // The bits to clear are in args[2] and count only when the flag in args[1] is set; without
        // it the call is refused.
        if (!is_truthy(args[1])) raise_invalid_arg(args[0]);
        change_bits(b, args[2], false);
        return args;
    // The bits from the index on go to zero, but the length stays the same.
    case A_CLEAR:
        if (b.count) std::memset(b.bytes, 0, b.bytes_count());
        return args;
    default: raise_cannot_use(T_BITSET, action);
    }
}
