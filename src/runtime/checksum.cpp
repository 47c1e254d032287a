// The Internet checksum and the case-folded byte hash.
#include "runtime/checksum.h"

#include "runtime/symbols.h"

uint32_t internet_checksum(const uint8_t* data, uint32_t length) {
    // 64 bits hold the sum of any 32-bit count of words without losing a carry.
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2) sum += (uint32_t{data[i]} << 8) | data[i + 1];
    if (i < length) sum += uint32_t{data[i]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return ~static_cast<uint32_t>(sum) & 0xFFFF;
}

namespace {

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

inline uint32_t folded(const uint8_t* p, uint32_t i) { return upper_case_table[p[i]]; }

inline uint32_t little_endian_word(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t folded_word(const uint8_t* p) {
    return folded(p, 0) | folded(p, 1) << 8 | folded(p, 2) << 16 | folded(p, 3) << 24;
}

}  // namespace

uint32_t hash_bytes(const uint8_t* data, uint32_t length) {
    constexpr uint32_t GOLDEN_RATIO = 0x9E3779B9;
    uint32_t a = GOLDEN_RATIO, b = GOLDEN_RATIO, c = GOLDEN_RATIO;
    const uint8_t* p = data;
    uint32_t left = length;
    for (; left >= 12; left -= 12, p += 12) {
        a += folded_word(p);
        b += folded_word(p + 4);
        c += folded_word(p + 8);
        mix(a, b, c);
    }
    c += length;
    // The r tail bytes go to lookup2's places in reverse order: byte j lands
    // where lookup2 puts byte r - 1 - j. The places are the bytes of a, b and
    // c in turn, c's low byte left to the length.
    uint8_t tail[12] = {};
    for (uint32_t j = 0; j < left; j++) {
        const uint32_t place = left - 1 - j;
        tail[place + (place >= 8)] = static_cast<uint8_t>(folded(p, j));
    }
    a += little_endian_word(tail);
    b += little_endian_word(tail + 4);
    c += little_endian_word(tail + 8);
    mix(a, b, c);
    return c;
}
