// The cipher table behind crypt ports: six rows in a fixed order (a port
// stores the row number), each with its block size, key state size, key-size
// rule and key set-up, and one engine over the cryptographic library that
// runs any row in code-book or chaining mode.
#pragma once
#include <cstdint>

constexpr int CIPHER_COUNT = 6;
enum CipherRow : int { CIPHER_BLOWFISH, CIPHER_RIJNDAEL, CIPHER_DES, CIPHER_DES2, CIPHER_DES3, CIPHER_ARCFOUR };

// Key state layout (the port's `keystate` binary): the engine's handle id,
// the key byte count, then the key bytes the cipher runs under.
constexpr uint32_t KEYSTATE_HANDLE = 0;
constexpr uint32_t KEYSTATE_KEY_LENGTH = 4;
constexpr uint32_t KEYSTATE_KEY = 8;
constexpr uint32_t MOST_CIPHER_KEY = 72;  // Blowfish's 576 bits

struct CipherMethod {
    uint32_t word;             // boot word of the row's name
    uint32_t block_size;       // 0 for the stream cipher
    uint32_t key_state_size;   // bytes of `keystate`
    // The key size in bits the cipher uses for a request, 0 when it cannot.
    int32_t (*key_bits)(int32_t requested, bool limited);
    // Writes the key bytes the cipher runs under (expanded, parity set) from
    // key_bytes bytes of the script's key; answers their count.
    uint32_t (*set_key)(const uint8_t* key, uint32_t key_bytes, uint8_t* out);
    const char* ecb_name;      // the library's names of the row's modes
    const char* chain_name;
    bool legacy;               // served by the legacy provider
};
extern const CipherMethod cipher_methods[CIPHER_COUNT];

// The row of a word's symbol, or -1.
int find_cipher_method(uint32_t symbol);

// Seven key bytes spread over eight, seven bits in the high bits of each.
void des_expand_key_56(const uint8_t in[7], uint8_t out[8]);
void des_set_odd_parity(uint8_t key[8]);

// Whether the library can run the row (the legacy rows need their provider).
bool cipher_available(int row);

// One running cipher: key schedule and chaining vector, continued across
// calls. Padding is the port's own, so only whole blocks go in.
struct CipherEngine;
// Null when the library refuses the key.
CipherEngine* cipher_engine_new(int row, bool chaining, bool encrypt, const uint8_t* key, uint32_t key_length,
                                const uint8_t* vector);
// Ciphers length bytes (whole blocks for a block cipher); in and out may be the same.
bool cipher_engine_run(CipherEngine* engine, const uint8_t* in, uint8_t* out, uint32_t length);
// The running chaining vector after the last run.
void cipher_engine_vector(CipherEngine* engine, uint8_t* vector, uint32_t length);
void cipher_engine_free(CipherEngine* engine);
