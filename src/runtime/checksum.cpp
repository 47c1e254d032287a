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
    // where lookup2 puts byte r - 1 - j. c's low byte is left to the length.
    struct Place {
        uint32_t* word;
        int shift;
    };
    const Place places[11] = {{&a, 0},  {&a, 8},  {&a, 16}, {&a, 24}, {&b, 0}, {&b, 8},
                              {&b, 16}, {&b, 24}, {&c, 8},  {&c, 16}, {&c, 24}};
    for (uint32_t j = 0; j < left; j++) {
        const Place& at = places[left - 1 - j];
        *at.word += folded(p, j) << at.shift;
    }
    mix(a, b, c);
    return c;
}
