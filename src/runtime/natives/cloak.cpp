/*
 * Scrambles and unscrambles bytes in place with a key and a chain in which each byte after the
 * first also depends on the scrambled byte before it. Both natives go through one helper that
 * takes data and key from their indexes. Undoing runs the same steps in reverse order, so a change
 * to one direction must be mirrored in the other.
 */
#include "runtime/natives/cloak.h"

#include "runtime/digest.h"
#include "runtime/memory.h"

namespace {

enum CloakArg { CLOAK_DATA, CLOAK_KEY, CLOAK_WITH };

// Fixed settings: both directions use the same ones.
constexpr uint8_t DEFAULT_KEY[10] = {'V', 'a', 'n', 't', 'o', 'C', 'l', 'o', 'a', 'k'};
constexpr uint8_t START_CONSTANT = 0xA5;

constexpr uint32_t HASHED_KEY_LENGTH = 20;

// The scrambled first byte depends on the sum of all the others.
uint8_t first_byte_mask(const uint8_t* data, uint32_t n) {
    uint32_t sum = START_CONSTANT;
    for (uint32_t i = 1; i < n; i++) sum += data[i];
    return static_cast<uint8_t>(sum);
}

Value* cloak_native(Value* args, bool undo) {
    const Value& data = args[CLOAK_DATA];
    const Value& key = args[CLOAK_KEY];
    Series* d = series_of(data);
    const Series* k = series_of(key);
    const uint32_t n = units_left(d, index_of(data));
    const uint32_t key_length = units_left(k, index_of(key));
    if (n) cloak_data(bytes_at(d, index_of(data)), n, bytes_at(k, index_of(key)), key_length,
                      is_truthy(args[CLOAK_WITH]), undo);
    return &args[CLOAK_DATA];
}

}  // namespace

void cloak_data(uint8_t* data, uint32_t n, const uint8_t* key, uint32_t key_length, bool raw, bool undo) {
    if (n == 0) return;
    if (key_length == 0) {
        key = DEFAULT_KEY;
        key_length = sizeof DEFAULT_KEY;
    }
    uint8_t hashed[HASHED_KEY_LENGTH];
    if (!raw) {
        uint8_t filled[HASHED_KEY_LENGTH];
        // A short key repeats and a long one is cut to 20 bytes; a 3-byte key ends on its second
        // byte, as 19 % 3 = 1.
        for (uint32_t i = 0; i < HASHED_KEY_LENGTH; i++) filled[i] = key[i % key_length];
        digest_method_table[0].one_shot(filled, HASHED_KEY_LENGTH, hashed);
        key = hashed;
        key_length = HASHED_KEY_LENGTH;
    }
    if (!undo) {
        // The mask sums the other bytes while they are still plain, so this precedes the chain; a
        // lone byte 0x41 becomes 0x41 ^ 0xA5 = 0xE4.
        data[0] ^= first_byte_mask(data, n);
        for (uint32_t i = 1; i < n; i++) data[i] ^= key[i % key_length] ^ data[i - 1];
    } else {
        // Runs from the end so that data[i - 1] is still scrambled when used; the first byte waits
        // until the others are restored for the sum.
        for (uint32_t i = n - 1; i >= 1; i--) data[i] ^= key[i % key_length] ^ data[i - 1];
        data[0] ^= first_byte_mask(data, n);
    }
}

Value* native_encloak(Value* args, Cursor&) { return cloak_native(args, false); }
Value* native_decloak(Value* args, Cursor&) { return cloak_native(args, true); }
