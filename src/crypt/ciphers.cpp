/*
 * Runs the block and stream ciphers through OpenSSL, driven by one table with a row per method. A
 * caller finds a row by its word, and the row's functions round the key size and turn the key
 * bytes into the key the cipher uses. An engine is then made for one direction and mode, run over
 * the data, asked for its vector if the chain is to go on, and freed. Fetched ciphers are kept in
 * one library context that lives as long as the process.
 */
#include "crypt/ciphers.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>

#include "boot_index.h"
#include "runtime/datatypes.h"
#include "runtime/symbols.h"

namespace {

int32_t blowfish_bits(int32_t b, bool limited) { return std::min(b, limited ? 56 : 576); }

// Rounds down to a size AES has: 200 bits gives 192, 300 gives 256. Below 128, or when limited,
// the result is 0.
int32_t rijndael_bits(int32_t b, bool limited) {
    if (limited || b < 128) return 0;
    if (b < 192) return 128;
    return b < 256 ? 192 : 256;
}

// Both sizes stand for one DES key: 56 bits is seven bytes without parity, 64 is eight bytes with
// it. The two- and three-key functions below use the same two forms, doubled and tripled.
int32_t des_bits(int32_t b, bool limited) {
    if (limited || b < 56) return 0;
    return b < 64 ? 56 : 64;
}

int32_t des2_bits(int32_t b, bool limited) {
    if (limited || b < 112) return 0;
    return b < 128 ? 112 : 128;
}

int32_t des3_bits(int32_t b, bool limited) {
    if (limited || b < 168) return 0;
    return b < 192 ? 168 : 192;
}

int32_t arcfour_bits(int32_t b, bool limited) { return limited ? 0 : std::min(b, 128); }

uint32_t copy_key(const uint8_t* key, uint32_t key_bytes, uint8_t* out) {
    std::memcpy(out, key, key_bytes);
    return key_bytes;
}

// The first DES key of a key given as 7-byte groups or 8-byte keys. The
// two- and three-key rows run all their schedules from this one key, so
// their ciphertext is single DES under it: stored ciphertext depends on it.
uint32_t first_des_key(const uint8_t* key, uint32_t key_bytes, uint8_t* out) {
    // 14 bytes divide by 7 and not by 8, so they are 7-byte groups; 16 bytes are 8-byte keys. The
    // copy needs at least 8 bytes of key, and out must hold 8 in either case.
    if (key_bytes % 7 == 0 && key_bytes % 8 != 0) des_expand_key_56(key, out);
    else std::memcpy(out, key, 8);
    des_set_odd_parity(out);
    return 8;
}

// The ciphers run in a library context of their own, so the legacy
// algorithms they need are never offered to TLS.
struct CipherLibrary {
    OSSL_LIB_CTX* context = nullptr;
    bool legacy_loaded = false;
    EVP_CIPHER* fetched[CIPHER_COUNT][2] = {};
    // Set before a fetch, so a cipher that could not be fetched is not looked for again.
    bool tried[CIPHER_COUNT][2] = {};
};

CipherLibrary& cipher_library() {
    static CipherLibrary library;
    if (!library.context) {
        library.context = OSSL_LIB_CTX_new();
        // Loading a provider by name stops OpenSSL from loading the default one itself, so without
        // this line the legacy load would leave the context without AES.
        OSSL_PROVIDER_load(library.context, "default");
        library.legacy_loaded = OSSL_PROVIDER_load(library.context, "legacy") != nullptr;
    }
    return library;
}

// The AES name of a key length: the row names only the 128-bit form.
const char* mode_name(int row, bool chaining, uint32_t key_length) {
    const CipherMethod& m = cipher_methods[row];
    if (row != CIPHER_RIJNDAEL || key_length == 16) return chaining ? m.chain_name : m.ecb_name;
    if (key_length == 24) return chaining ? "AES-192-CBC" : "AES-192-ECB";
    return chaining ? "AES-256-CBC" : "AES-256-ECB";
}

// The caller owns one reference to the result and must free it, whichever path it came from; null
// means the cipher is not available.
EVP_CIPHER* fetch_cipher(int row, bool chaining, uint32_t key_length) {
    CipherLibrary& library = cipher_library();
    if (row == CIPHER_RIJNDAEL) {
        // Three key lengths, fetched each time: the library caches fetches itself.
        return EVP_CIPHER_fetch(library.context, mode_name(row, chaining, key_length), nullptr);
    }
    if (!library.tried[row][chaining]) {
        library.tried[row][chaining] = true;
        library.fetched[row][chaining] = EVP_CIPHER_fetch(library.context, mode_name(row, chaining, 0), nullptr);
    }
    EVP_CIPHER* cipher = library.fetched[row][chaining];
    // The table keeps its own reference, so the caller's free does not destroy the cached cipher.
    if (cipher) EVP_CIPHER_up_ref(cipher);
    return cipher;
}

}  // namespace

// Rows are indexed by the CIPHER_ constants, so their order must match: mode_name and fetch_cipher
// recognise AES by its row number alone.
const CipherMethod cipher_methods[CIPHER_COUNT] = {
    {BW_BLOWFISH, 8, 4168, blowfish_bits, copy_key, "BF-ECB", "BF-CBC", true},
    {BW_RIJNDAEL, 16, 520, rijndael_bits, copy_key, "AES-128-ECB", "AES-128-CBC", false},
    {BW_DES, 8, 192, des_bits, first_des_key, "DES-ECB", "DES-CBC", true},
    {BW_DES2, 8, 384, des2_bits, first_des_key, "DES-ECB", "DES-CBC", true},
    {BW_DES3, 8, 576, des3_bits, first_des_key, "DES-ECB", "DES-CBC", true},
    {BW_ARCFOUR, 0, 1032, arcfour_bits, copy_key, "RC4", "RC4", true},
};

int find_cipher_method(uint32_t symbol) {
    // Both sides are reduced to their canonical symbol, so spellings that share one find the same
    // row.
    const uint32_t wanted = canonical_symbol(symbol);
    for (int row = 0; row < CIPHER_COUNT; row++)
        if (canonical_symbol(boot_word_symbols[cipher_methods[row].word]) == wanted) return row;
    return -1;
}

// Spreads 56 bits over the top seven bits of eight bytes. With a first byte of 01 and zeros after
// it, out starts 01 80: the low bit of in[0] moves to the top of out[1]. The low bit of each
// output byte is left over for des_set_odd_parity to replace.
void des_expand_key_56(const uint8_t in[7], uint8_t out[8]) {
    out[0] = in[0];
    for (int i = 1; i < 7; i++) out[i] = static_cast<uint8_t>(in[i - 1] << (8 - i) | in[i] >> i);
    out[7] = static_cast<uint8_t>(in[6] << 1);
}

void des_set_odd_parity(uint8_t key[8]) {
    for (int i = 0; i < 8; i++) {
        const uint8_t high = key[i] & 0xFE;
        // The low bit makes the count of ones odd: 00 becomes 01, and 03 becomes 02.
        key[i] = static_cast<uint8_t>(high | (__builtin_parity(high) ^ 1));
    }
}

bool cipher_available(int row) { return !cipher_methods[row].legacy || cipher_library().legacy_loaded; }

struct CipherEngine {
    EVP_CIPHER_CTX* context;
};

CipherEngine* cipher_engine_new(int row, bool chaining, bool encrypt, const uint8_t* key, uint32_t key_length,
                                const uint8_t* vector) {
    EVP_CIPHER* cipher = fetch_cipher(row, chaining, key_length);
    if (!cipher) return nullptr;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const int enc = encrypt ? 1 : 0;
    // The cipher is set first without a key, because the key length must be fixed before the key
    // is read. Padding is off, so output is as long as the input and decryption does not hold back
    // its last block.
    const bool ok = context && EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, enc, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key_length)) == 1 &&
                    EVP_CipherInit_ex2(context, nullptr, key, chaining ? vector : nullptr, enc, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1;
    // The context holds its own reference by now.
    EVP_CIPHER_free(cipher);
    if (!ok) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return new CipherEngine{context};
}

// Chaining state carries over from one call to the next. Block ciphers need whole blocks: 12 bytes
// through an 8-byte block write only 8, and the call returns false.
bool cipher_engine_run(CipherEngine* engine, const uint8_t* in, uint8_t* out, uint32_t length) {
    int written = 0;
    return EVP_CipherUpdate(engine->context, out, &written, in, static_cast<int>(length)) == 1 &&
           static_cast<uint32_t>(written) == length;
}

void cipher_engine_vector(CipherEngine* engine, uint8_t* vector, uint32_t length) {
    // After CBC this is the last ciphertext block, from which a later engine can continue the
    // chain. A length of 0 leaves the vector untouched.
    if (length) EVP_CIPHER_CTX_get_updated_iv(engine->context, vector, length);
}

void cipher_engine_free(CipherEngine* engine) {
    if (!engine) return;
    EVP_CIPHER_CTX_free(engine->context);
    delete engine;
}
