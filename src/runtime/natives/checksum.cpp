// Checksums, digests and compression as natives.
#include "runtime/natives/checksum.h"

#include "runtime/checksum.h"
#include "runtime/compress.h"
#include "runtime/digest.h"
#include "runtime/errors.h"
#include "runtime/symbols.h"

namespace {

enum ChecksumArg { DATA, TCP, SECURE, HASH, SIZE, METHOD, WORD, KEY, KEY_VALUE };

// A view into a series' own storage: it owns nothing, and the pointer holds only until that series
// is freed or grows.
struct Bytes {
    const uint8_t* data;
    uint32_t length;
};

// The bytes of a series value from its index to the tail.
Bytes bytes_from_index(const Value& v) {
    const Series* s = series_of(v);
    // An index past the tail is pulled back to it, giving length 0 instead of a wrapped unsigned
    // difference.
    const uint32_t index = index_of(v) < s->tail ? index_of(v) : s->tail;
    return {bytes_at(s, index), s->tail - index};
}

}  // namespace

Value* native_checksum(Value* args, Cursor&) {
    const Bytes data = bytes_from_index(args[DATA]);
    const bool by_method = is_truthy(args[METHOD]);
    const bool keyed = is_truthy(args[KEY]);

    // A key or a method word leads to the digest path even without /secure, and /tcp and /hash
    // then have no effect.
    if (!is_truthy(args[SECURE]) && !keyed && !by_method) {
        uint32_t sum;
        if (is_truthy(args[TCP])) {
            sum = internet_checksum(data.data, data.length);
        } else if (is_truthy(args[HASH])) {
            const int32_t size = as_integer(args[SIZE]);
            // Sizes below 2, negatives included, become 1, which avoids dividing by zero and gives
            // 0; a size of 10 gives 0 to 9.
            sum = hash_bytes(data.data, data.length) % static_cast<uint32_t>(size < 2 ? 1 : size);
        } else {
            sum = crc24(data.data, data.length);
        }
        set_integer(args[DATA], static_cast<int32_t>(sum));
        return &args[DATA];
    }

    // /secure or /key without /method uses the table's first row; a negative row marks an unknown
    // word.
    const int row = by_method ? find_digest_method(word_symbol(args[WORD])) : 0;
    if (row < 0) raise_error_arg(ERR_INVALID_ARG, args[WORD]);
    const DigestMethod& method = digest_method_table[row];
    uint8_t digest[MAX_DIGEST_LENGTH];
    if (keyed) {
        const Bytes key = bytes_from_index(args[KEY_VALUE]);
        hmac_digest(method, key.data, key.length, data.data, data.length, digest);
    } else {
        method.one_shot(data.data, data.length, digest);
    }
    set_series(args[DATA], T_BINARY, series_id(make_bytes(digest, method.digest_length)));
    return &args[DATA];
}

Value* native_compress(Value* args, Cursor&) {
    // The last argument picks the direction, true to compress; the input starts at the value's
    // index.
    Series* packed = zlib_press(series_of(args[0]), index_of(args[0]), true);
    set_series(args[0], T_BINARY, series_id(packed));
    return &args[0];
}

Value* native_decompress(Value* args, Cursor&) {
    Series* text = zlib_press(series_of(args[0]), index_of(args[0]), false);
    set_series(args[0], T_STRING, series_id(text));
    return &args[0];
}
