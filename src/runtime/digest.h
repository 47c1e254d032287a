// The digest methods (SHA-1, MD4, MD5) behind checksum, HMAC and the checksum port.
#pragma once
#include <cstdint>

struct DigestMethod {
    void (*one_shot)(const uint8_t* data, uint32_t length, uint8_t* out);
    void (*init)(uint8_t* context);
    void (*update)(uint8_t* context, const uint8_t* data, uint32_t length);
    void (*final)(uint8_t* out, uint8_t* context);  // also releases what init took
    uint32_t (*context_size)();
    const char* name;  // the method's word
    uint32_t digest_length;
    uint32_t block_length;
};

constexpr int DIGEST_METHOD_COUNT = 3;
constexpr uint32_t MAX_DIGEST_LENGTH = 20;
constexpr uint32_t MAX_DIGEST_BLOCK = 64;

// Searched in order: sha1, md4, md5.
extern const DigestMethod digest_method_table[DIGEST_METHOD_COUNT];

// The row whose name has the word's canonical symbol, or -1.
int find_digest_method(uint32_t symbol);

// Writes 16 bytes to out, or to a static buffer when out is null; returns where.
uint8_t* md4_digest(const uint8_t* data, uint32_t length, uint8_t* out);

// RFC 2104 over the method; writes digest_length bytes to out.
void hmac_digest(const DigestMethod& method, const uint8_t* key, uint32_t key_length, const uint8_t* data,
                 uint32_t length, uint8_t* out);
