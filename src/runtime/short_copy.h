// Copies of a few bytes without a call of memcpy, for the makers of short
// texts: overlapping moves of a word or two take fewer instructions than the
// call does.
#pragma once
#include <cstdint>
#include <cstring>

// The n bytes (one to two words' worth) as their first and last word, which
// overlap where n is less than two words.
template <typename Word>
[[gnu::always_inline]] inline void copy_ends(uint8_t* to, const uint8_t* from, uint32_t n) {
    Word head, last;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &last, sizeof(Word));
}

// Copies n < 256 bytes without a call, so that the maker's common case makes
// none. Each piece is read whole before it is written; the last overlaps the
// one before rather than reading past the source.
[[gnu::always_inline]] inline void copy_short(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n >= 16) {
        for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        copy_ends<uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_ends<uint32_t>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}
