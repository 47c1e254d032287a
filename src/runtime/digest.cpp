// The digest method table: SHA-1 and MD5 through OpenSSL's EVP interface, MD4
// of our own (RFC 1320), and HMAC over any of them.
#include "runtime/digest.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/errors.h"
#include "runtime/symbols.h"

namespace {

// ---- OpenSSL methods ---------------------------------------------------------

// An EVP context cannot live in caller memory, so the method's context bytes
// hold the pointer to it from init until final.
EVP_MD_CTX* evp_context(const uint8_t* context) {
    // The bytes are copied out rather than read through a cast pointer, because the caller's
    // buffer may have any alignment.
    EVP_MD_CTX* ctx;
    std::memcpy(&ctx, context, sizeof ctx);
    return ctx;
}

// No length is asked back, as each method's digest size is fixed; out must have room for all of
// it. Any failure is raised as the memory error.
void evp_one_shot(const EVP_MD* md, const uint8_t* data, uint32_t length, uint8_t* out) {
    if (!EVP_Digest(data, length, out, nullptr, md, nullptr)) raise_error(ERR_NO_MEMORY);
}

// Allocates the context on the heap and leaves its address in the caller's bytes for evp_update
// and evp_final. Each init needs its own final: a second init over the same bytes would overwrite
// the only pointer to the first context.
void evp_init(const EVP_MD* md, uint8_t* context) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || !EVP_DigestInit_ex(ctx, md, nullptr)) {
        // Freeing comes first because raise_error throws. EVP_MD_CTX_free accepts null, so both
        // failures can share this path.
        EVP_MD_CTX_free(ctx);
        raise_error(ERR_NO_MEMORY);
    }
    std::memcpy(context, &ctx, sizeof ctx);
}

void evp_update(uint8_t* context, const uint8_t* data, uint32_t length) {
    EVP_DigestUpdate(evp_context(context), data, length);
}

void evp_final(uint8_t* out, uint8_t* context) {
    EVP_MD_CTX* ctx = evp_context(context);
    EVP_DigestFinal_ex(ctx, out, nullptr);
    EVP_MD_CTX_free(ctx);
    // Only the bytes that held the pointer are cleared, so the freed address does not stay behind
    // in the caller's buffer.
    std::memset(context, 0, sizeof ctx);
}

void sha1_one_shot(const uint8_t* data, uint32_t length, uint8_t* out) { evp_one_shot(EVP_sha1(), data, length, out); }
void sha1_init(uint8_t* context) { evp_init(EVP_sha1(), context); }
uint32_t sha1_context_size() { return 96; }

void md5_one_shot(const uint8_t* data, uint32_t length, uint8_t* out) { evp_one_shot(EVP_md5(), data, length, out); }
void md5_init(uint8_t* context) { evp_init(EVP_md5(), context); }
uint32_t md5_context_size() { return sizeof(MD5_CTX); }

// evp_init writes a pointer into a buffer of the size the method reports, so that size must be
// able to hold one.
static_assert(sizeof(EVP_MD_CTX*) <= sizeof(MD5_CTX));

// ---- MD4 -------------------------------------------------------------------------

struct Md4Context {
    uint32_t state[4];
    uint32_t count[2];  // bits, low word first
    uint8_t buffer[64];
};
// 16 + 8 + 64 bytes with no padding between the fields; the struct is copied to and from raw
// context bytes as a whole.
static_assert(sizeof(Md4Context) == 88);

// n must be 1 to 31, since a shift by 32 is undefined; the shift tables below stay within 3 to 19.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z.
inline uint32_t md4_f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Bitwise majority: a bit is set when at least two of the three inputs have it.
inline uint32_t md4_g(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t md4_h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// Mixes one 64-byte block into state. The words are assembled byte by byte, low byte first, so the
// result does not depend on the machine's byte order: bytes 01 02 03 04 give 0x04030201.
void md4_transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 | uint32_t{block[4 * i + 2]} << 16 |
               uint32_t{block[4 * i + 3]} << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    static constexpr int round1_shift[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; i++) {
        const uint32_t t = rotl(a + md4_f(b, c, d) + x[i], round1_shift[i % 4]);
        // The four variables shift roles at each step instead of the code being written out four
        // ways. The order matters: each old value must be passed on before it is overwritten.
        // After 16 steps every variable is back in its own role.
        a = d, d = c, c = b, b = t;
    }
    static constexpr int round2_shift[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; i++) {
        // Steps 0 to 3 take words 0, 4, 8, 12, and step 4 starts the next column with word 1.
        const int k = (i % 4) * 4 + i / 4;  // columns of the 4x4 word matrix
        const uint32_t t = rotl(a + md4_g(b, c, d) + x[k] + 0x5A827999, round2_shift[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    // Each entry is its position with the four bits reversed: position 1 (0001) gives 8 (1000),
    // position 3 (0011) gives 12 (1100).
    static constexpr int round3_order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int round3_shift[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; i++) {
        const uint32_t t = rotl(a + md4_h(b, c, d) + x[round3_order[i]] + 0x6ED9EBA1, round3_shift[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    // The result is added to the old state, not stored over it, which chains each block to those
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Context bytes may sit at any address, so each call works on an aligned copy.
Md4Context load_md4(const uint8_t* context) {
    Md4Context m;
    std::memcpy(&m, context, sizeof m);
    return m;
}
void store_md4(uint8_t* context, const Md4Context& m) { std::memcpy(context, &m, sizeof m); }

void md4_init(uint8_t* context) {
    const Md4Context m{{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, {0, 0}, {}};
    store_md4(context, m);
}

void md4_update(uint8_t* context, const uint8_t* data, uint32_t length) {
    Md4Context m = load_md4(context);
    // The count is in bits, so this is the number of bytes waiting in the buffer: after 70 bytes
    // the count is 560, and 70 & 63 leaves 6.
    uint32_t used = (m.count[0] >> 3) & 63;
    const uint32_t low = m.count[0] + (length << 3);
    // A sum smaller than the old value means the low word wrapped, so one is carried. The three
    // bits that length << 3 pushes out are added to the high word separately, as length >> 29.
    if (low < m.count[0]) m.count[1]++;
    m.count[0] = low;
    m.count[1] += length >> 29;

    uint32_t i = 0;
    // Fills the waiting block first, then hashes whole blocks straight from data. With used = 60
    // and length = 100, 4 bytes complete the buffer, one block is taken from offset 4, and the
    // last 32 bytes, from offset 68, are kept below.
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(m.buffer + used, data, i);
        md4_transform(m.state, m.buffer);
        for (; i + 63 < length; i += 64) md4_transform(m.state, data + i);
        used = 0;
    }
    std::memcpy(m.buffer + used, data + i, length - i);
    store_md4(context, m);
}

void md4_final(uint8_t* out, uint8_t* context) {
    Md4Context m = load_md4(context);
    uint8_t bits[8];
    // The length must be taken before padding, because md4_update counts the padding bytes too.
    for (int i = 0; i < 8; i++) bits[i] = static_cast<uint8_t>(m.count[i / 4] >> (8 * (i % 4)));
    const uint32_t used = (m.count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is always
    // added for the 0x80 marker: used = 55 gives 1, while used = 56 no longer fits and gives 64,
    // the whole padding array.
    const uint32_t pad_length = used < 56 ? 56 - used : 120 - used;
    static constexpr uint8_t padding[64] = {0x80};
    store_md4(context, m);
    md4_update(context, padding, pad_length);
    md4_update(context, bits, 8);
    // The updates changed the context bytes, not this copy, so the final state has to be read
    // back.
    m = load_md4(context);
    for (int i = 0; i < 16; i++) out[i] = static_cast<uint8_t>(m.state[i / 4] >> (8 * (i % 4)));
    std::memset(context, 0, sizeof m);
}

void md4_one_shot(const uint8_t* data, uint32_t length, uint8_t* out) { md4_digest(data, length, out); }
uint32_t md4_context_size() { return sizeof(Md4Context); }

}  // namespace

// SHA-1 and MD5 can share update and final because the EVP context remembers the algorithm chosen
// at init. The last two numbers are the digest and block lengths, which must stay within
// MAX_DIGEST_LENGTH and MAX_DIGEST_BLOCK for hmac_digest's arrays.
const DigestMethod digest_method_table[DIGEST_METHOD_COUNT] = {
    {sha1_one_shot, sha1_init, evp_update, evp_final, sha1_context_size, "sha1", 20, 64},
    {md4_one_shot, md4_init, md4_update, md4_final, md4_context_size, "md4", 16, 64},
    {md5_one_shot, md5_init, evp_update, evp_final, md5_context_size, "md5", 16, 64},
};

// Both sides are reduced to their canonical symbol, so spellings that share one find the same row.
int find_digest_method(uint32_t symbol) {
    const uint32_t wanted = canonical_symbol(symbol);
    for (int row = 0; row < DIGEST_METHOD_COUNT; row++)
        if (canonical_symbol(intern_symbol(digest_method_table[row].name)) == wanted) return row;
    return -1;
}

uint8_t* md4_digest(const uint8_t* data, uint32_t length, uint8_t* out) {
    // Shared by all calls without an out buffer: the next such call overwrites the previous
    // result.
    static uint8_t fallback[16];
    if (!out) out = fallback;
    uint8_t context[sizeof(Md4Context)];
    md4_init(context);
    md4_update(context, data, length);
    md4_final(out, context);
    return out;
}

void hmac_digest(const DigestMethod& method, const uint8_t* key, uint32_t key_length, const uint8_t* data,
                 uint32_t length, uint8_t* out) {
    const uint32_t block = method.block_length;
    // Starts as zeros, so a key or key digest shorter than the block is already padded.
    std::array<uint8_t, MAX_DIGEST_BLOCK> padded_key{};
    if (key_length > block) {
        method.one_shot(key, key_length, padded_key.data());
    } else if (key_length) {
        // Skipped for an empty key, which leaves the block all zeros and never reads the key
        // pointer.
        std::memcpy(padded_key.data(), key, key_length);
    }
    std::array<uint8_t, MAX_DIGEST_BLOCK> pad;
    std::array<uint8_t, MAX_DIGEST_LENGTH> inner;
    const std::unique_ptr<uint8_t[]> context(new (std::nothrow) uint8_t[method.context_size()]);
    if (!context) raise_error(ERR_NO_MEMORY);

    for (uint32_t i = 0; i < block; i++) pad[i] = padded_key[i] ^ 0x36;
    method.init(context.get());
    method.update(context.get(), pad.data(), block);
    method.update(context.get(), data, length);
    method.final(inner.data(), context.get());

    // Built again from padded_key, since pad now holds the inner mask. The inner final has ended
    // the first run, so the same context bytes can be initialised for the outer one.
    for (uint32_t i = 0; i < block; i++) pad[i] = padded_key[i] ^ 0x5C;
    method.init(context.get());
    method.update(context.get(), pad.data(), block);
    method.update(context.get(), inner.data(), method.digest_length);
    method.final(out, context.get());
}
