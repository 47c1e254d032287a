/*
 * Checks the cipher table and the engines made from it against fixed answers. The table tests call
 * the functions of a cipher_methods row directly, while the engine tests go through
 * cipher_engine_new, cipher_engine_run and cipher_engine_free in that order, mostly by way of one
 * helper. Key sizes are bits where a size is asked for or reported, and bytes where key data is
 * handed over, so the helpers convert between them. Ciphertext is compared as upper-case hex text.
 */
#include "crypt/ciphers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_text.h"

namespace {

using test_support::hex_bytes;
using test_support::hex_text;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The key bytes a row runs under, as the port's init makes them.
std::vector<uint8_t> row_key(int row, const std::vector<uint8_t>& key, int32_t bits) {
    // The buffer starts at the largest key size because set_key writes into it before its length
    // is known. set_key returns that length, and resize then cuts the buffer to it, keeping the
    // bytes written.
    std::vector<uint8_t> out(MOST_CIPHER_KEY);
    out.resize(cipher_methods[row].set_key(key.data(), static_cast<uint32_t>(bits / 8), out.data()));
    return out;
}

std::vector<uint8_t> run(int row, bool chaining, bool encrypt, const std::vector<uint8_t>& key,
                         const std::vector<uint8_t>& in, std::vector<uint8_t> vector = {}) {
    // A call without a vector starts from 16 zero bytes, enough for the largest block in the
    // table. The parameter is a copy, so the caller's vector stays as it was.
    vector.resize(16);
    CipherEngine* engine = cipher_engine_new(row, chaining, encrypt, key.data(), static_cast<uint32_t>(key.size()),
                                             vector.data());
    EXPECT_NE(engine, nullptr) << "row " << row;
    // The check above only reports, since GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value. This return keeps a null engine from being run.
    if (!engine) return {};
    std::vector<uint8_t> out(in.size());
    EXPECT_TRUE(cipher_engine_run(engine, in.data(), out.data(), static_cast<uint32_t>(in.size())));
    cipher_engine_free(engine);
    return out;
}

// requested and expected are in bits. limited asks for the export rule, and an expected 0 means
// that the row refuses the request.
struct KeyBitsCase {
    const char* name;
    int row;
    int32_t requested;
    bool limited;
    int32_t expected;
};

// Requests between two sizes go down to the smaller one: Rijndael turns 200 into 192 and 160 into
// 128, but refuses 80 because nothing smaller is left. The DES rows each know two sizes, with
// seven or eight bytes per key, so 160 bits for single DES still gives 64. Blowfish takes 40 as it
// is and stops at 576 bits, the 72 bytes listed as its longest key below.
const KeyBitsCase key_bits_cases[] = {
    {"blowfish_export_is_56", CIPHER_BLOWFISH, 128, true, 56},
    {"blowfish_caps_at_576", CIPHER_BLOWFISH, 1000, false, 576},
    {"blowfish_takes_odd_sizes", CIPHER_BLOWFISH, 40, false, 40},
    {"rijndael_refuses_export", CIPHER_RIJNDAEL, 256, true, 0},
    {"rijndael_below_128_refused", CIPHER_RIJNDAEL, 80, false, 0},
    {"rijndael_160_uses_128", CIPHER_RIJNDAEL, 160, false, 128},
    {"rijndael_200_uses_192", CIPHER_RIJNDAEL, 200, false, 192},
    {"rijndael_above_256_uses_256", CIPHER_RIJNDAEL, 512, false, 256},
    {"des_seven_bytes_is_56", CIPHER_DES, 56, false, 56},
    {"des_twenty_bytes_is_64", CIPHER_DES, 160, false, 64},
    {"des_below_56_refused", CIPHER_DES, 48, false, 0},
    {"des_export_refused", CIPHER_DES, 64, true, 0},
    {"des2_fourteen_bytes_is_112", CIPHER_DES2, 112, false, 112},
    {"des2_sixteen_bytes_is_128", CIPHER_DES2, 192, false, 128},
    {"des3_twenty_one_bytes_is_168", CIPHER_DES3, 168, false, 168},
    {"des3_below_168_refused", CIPHER_DES3, 160, false, 0},
    {"arcfour_caps_at_128", CIPHER_ARCFOUR, 256, false, 128},
    {"arcfour_refuses_export", CIPHER_ARCFOUR, 128, true, 0},
};

TEST(CipherTable, KeyBitsFollowEachRowsRule) {
    for (const KeyBitsCase& c : key_bits_cases)
        EXPECT_EQ(cipher_methods[c.row].key_bits(c.requested, c.limited), c.expected) << c.name;
}

TEST(CipherTable, RowsKeepTheirSizesAndOrder) {
    // These arrays are indexed by row number, so moving or inserting a row in cipher_methods fails
    // here. The 0 belongs to the row that has no block.
    const uint32_t blocks[CIPHER_COUNT] = {8, 16, 8, 8, 8, 0};
    const uint32_t states[CIPHER_COUNT] = {4168, 520, 192, 384, 576, 1032};
    // In bytes, and as used after set_key: the three DES rows all have 8, since the two and three
    // key rows run under their first key only.
    const uint32_t longest_keys[CIPHER_COUNT] = {72, 32, 8, 8, 8, 16};
    for (int row = 0; row < CIPHER_COUNT; row++) {
        EXPECT_EQ(cipher_methods[row].block_size, blocks[row]) << row;
        EXPECT_EQ(cipher_methods[row].key_state_size, states[row]) << row;
        EXPECT_GE(states[row], KEYSTATE_KEY + longest_keys[row]) << "the key state holds the longest key";
    }
}

TEST(DesKeys, SevenBytesSpreadInOrderOverTheHighBitsOfEight) {
    const std::vector<uint8_t> in = hex_bytes("123456789ABCDE");
    uint8_t out[8];
    des_expand_key_56(in.data(), out);
    // Each output byte carries seven key bits, in its bits 7 to 1. Key bit 10, for example, is
    // in[1] = 0x34 shifted right by 5, which is 1, and must be found in out[1] shifted right by 4.
    // The lowest bit of each output byte is not looked at.
    for (int bit = 0; bit < 56; bit++) {
        const int given = in[bit / 8] >> (7 - bit % 8) & 1;
        const int spread = out[bit / 7] >> (7 - bit % 7) & 1;
        EXPECT_EQ(given, spread) << "key bit " << bit;
    }
}

TEST(DesKeys, OddParityKeepsTheKeyBits) {
    // Bytes of both parities: 0x00 and 0x12 have an even number of ones and must gain the low bit,
    // 0xFF must lose it, and 0x13 or 0x80 stay as they are.
    uint8_t key[8] = {0x00, 0x01, 0xFE, 0xFF, 0x12, 0x13, 0x80, 0x7F};
    // des_set_odd_parity works in place, so the comparison needs a copy taken before the call.
    const std::vector<uint8_t> before(key, key + 8);
    des_set_odd_parity(key);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(key[i] & 0xFE, before[i] & 0xFE) << i;
        EXPECT_EQ(__builtin_popcount(key[i]) % 2, 1) << i;
    }
}

TEST(DesKeys, TwoAndThreeKeyRowsRunUnderTheFirstKey) {
    const std::vector<uint8_t> key = hex_bytes("133457799BBCDFF10123456789ABCDEFFEDCBA9876543210");
    // Three different 8-byte keys in a row, so a row that used its second or third key would give
    // other bytes. Comparing the vectors compares their lengths too.
    const std::vector<uint8_t> des = row_key(CIPHER_DES, key, 64);
    EXPECT_EQ(row_key(CIPHER_DES2, key, 128), des);
    EXPECT_EQ(row_key(CIPHER_DES3, key, 192), des);
    // The 56, 112 and 168 bit forms take seven bytes per key, so all three must expand the same
    // first seven bytes.
    const std::vector<uint8_t> seven = row_key(CIPHER_DES, key, 56);
    EXPECT_EQ(row_key(CIPHER_DES2, key, 112), seven);
    EXPECT_EQ(row_key(CIPHER_DES3, key, 168), seven);
}

struct VectorCase {
    const char* name;
    int row;
    const char* key;  // hex, or text after "t:"
    const char* plain;
    const char* cipher;
};

std::vector<uint8_t> case_bytes(const char* text) {
    const std::string s = text;
    // Hex text cannot begin with "t:", so the prefix is unambiguous; it is cut off before the rest
    // is taken as plain bytes.
    return s.rfind("t:", 0) == 0 ? bytes_of(s.substr(2)) : hex_bytes(s);
}

const VectorCase published_vectors[] = {
    {"aes128_fips197", CIPHER_RIJNDAEL, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"aes192_fips197", CIPHER_RIJNDAEL, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {"aes256_fips197", CIPHER_RIJNDAEL, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8EA2B7CA516745BFEAFC49904B496089"},
    {"des_classic", CIPHER_DES, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"blowfish_zero", CIPHER_BLOWFISH, "0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"blowfish_ones", CIPHER_BLOWFISH, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"arcfour_key", CIPHER_ARCFOUR, "t:Key", "t:Plaintext", "BBF316E8D940AF0AD3"},
    {"arcfour_secret", CIPHER_ARCFOUR, "t:Secret", "t:Attack at dawn", "459448701A190F4FA514250A38D4"},
};

TEST(CipherEngine, PublishedVectorsBothWays) {
    for (const VectorCase& c : published_vectors) {
        const std::vector<uint8_t> key = case_bytes(c.key);
        // The block rows hold a single block each and run without chaining, so the start vector
        // plays no part in their answers.
        const bool chaining = c.row == CIPHER_ARCFOUR;
        const std::vector<uint8_t> out = run(c.row, chaining, true, key, case_bytes(c.plain));
        EXPECT_EQ(hex_text(out), c.cipher) << c.name;
        // Decrypts what was just produced. run makes a new engine each time, which arcfour needs:
        // its key stream has to start again from the beginning to undo the encryption.
        EXPECT_EQ(run(c.row, chaining, false, key, out), case_bytes(c.plain)) << c.name;
    }
}

TEST(CipherEngine, ChainContinuesAcrossRunsAndReportsItsVector) {
    // SP 800-38A F.2.1, AES-128 CBC, two blocks given one at a time.
    const std::vector<uint8_t> key = hex_bytes("2b7e151628aed2a6abf7158809cf4f3c");
    std::vector<uint8_t> vector = hex_bytes("000102030405060708090a0b0c0d0e0f");
    CipherEngine* engine = cipher_engine_new(CIPHER_RIJNDAEL, true, true, key.data(), 16, vector.data());
    ASSERT_NE(engine, nullptr);
    std::vector<uint8_t> first = hex_bytes("6bc1bee22e409f96e93d7e117393172a"), second = hex_bytes("ae2d8a571e03ac9c9eb76fac45af8e51");
    // Input and output are the same buffer, so this also checks that a block can be encrypted in
    // place.
    ASSERT_TRUE(cipher_engine_run(engine, first.data(), first.data(), 16));
    ASSERT_TRUE(cipher_engine_run(engine, second.data(), second.data(), 16));
    // Overwrites the start vector with the engine's current one, and has to come before the engine
    // is freed.
    cipher_engine_vector(engine, vector.data(), 16);
    cipher_engine_free(engine);
    EXPECT_EQ(hex_text(first), "7649ABAC8119B246CEE98E9B12E9197D");
    EXPECT_EQ(hex_text(second), "5086CB9B507219EE95DB113A917678B2");
    EXPECT_EQ(vector, second) << "the running vector is the last ciphertext block";
}

TEST(CipherEngine, EveryRowIsAvailable) {
    for (int row = 0; row < CIPHER_COUNT; row++) EXPECT_TRUE(cipher_available(row)) << row;
}

}  // namespace
