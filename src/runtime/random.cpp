// A linear congruential generator giving 32 bits from two 16-bit halves.
#include "runtime/random.h"

#include <openssl/evp.h>

#include "runtime/errors.h"

uint32_t random_state = RANDOM_START;

namespace {

uint32_t next_state(uint32_t s) { return s * 1103515245u + 12345u; }

// SHA-1 of the four bytes repeated to 20; the first four digest bytes, little-endian.
uint32_t whiten(uint32_t r) {
    uint8_t block[20];
    for (int i = 0; i < 20; ++i) block[i] = static_cast<uint8_t>(r >> (8 * (i % 4)));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(block, sizeof block, digest, &length, EVP_sha1(), nullptr)) raise_error(ERR_BAD_INTERNAL);
    return uint32_t{digest[0]} | uint32_t{digest[1]} << 8 | uint32_t{digest[2]} << 16 | uint32_t{digest[3]} << 24;
}

}  // namespace

uint32_t random_number(bool secure) {
    const uint32_t s1 = next_state(random_state);
    const uint32_t s2 = next_state(s1);
    random_state = s2;
    const uint32_t r = (s1 & 0xFFFF0000u) | (s2 >> 16);
    return secure ? whiten(r) : r;
}

uint32_t set_random_seed(uint32_t seed) {
    const uint32_t old = random_state;
    random_state = seed;
    return old;
}

int32_t random_range(int32_t n, bool secure) {
    if (n == 0) return 0;
    const uint32_t r = random_number(secure);
    // |n| of -2147483648 does not fit an int32: work in 64 bits.
    const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
    const int64_t k = static_cast<int64_t>(r % static_cast<uint64_t>(magnitude)) + 1;
    return static_cast<int32_t>(n < 0 ? -k : k);
}
