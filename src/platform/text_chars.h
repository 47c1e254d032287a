// The characters of drawn and shown text. Strings are bytes; on screen they
// are UTF-8 when the locale is: one valid sequence is one character, and any
// other byte is its own Windows-1252 character (Latin-1 with the code page's
// letters in 128..159). Under another locale every byte is one character.
#pragma once
#include <cstddef>
#include <cstdint>

namespace text_chars {

// The Unicode character of a byte on its own; 0 for the bytes the code page
// leaves undefined.
inline uint32_t byte_char(uint8_t byte) {
    static const uint16_t cp1252[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    };
    if (byte >= 0x80 && byte < 0xA0) return cp1252[byte - 0x80];
    return byte;
}

struct TextChar {
    uint32_t code;    // 0: no character (a byte the code page leaves undefined)
    uint32_t length;  // bytes, at least 1
};

// The bytes a UTF-8 sequence has by its first byte: 2 to 4, or 1 for any
// byte that starts none.
inline uint32_t utf8_sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The character that starts at s (n bytes left, n >= 1).
inline TextChar char_at(const uint8_t* s, size_t n, bool utf8) {
    const uint8_t b = s[0];
    const uint32_t length = utf8 ? utf8_sequence_length(b) : 1;
    if (length == 1) return {byte_char(b), 1};
    // The lead byte also gives the range of the second byte, which rules out
    // overlong forms, surrogates and code points past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
    if (n < length || s[1] < low || s[1] > high) return {byte_char(b), 1};
    uint32_t code = b & (0x7Fu >> length);
    for (uint32_t i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) return {byte_char(b), 1};
        code = code << 6 | (s[i] & 0x3F);
    }
    return {code, length};
}

}  // namespace text_chars
