// Bytes as upper-case hex digits, as a binary! molds them, and back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The high four bits come first, so byte 10 gives "0A" and text order follows byte order; no bytes
// give an empty string.
inline std::string hex_text(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string hex_text(const std::vector<uint8_t>& bytes) { return hex_text(bytes.data(), bytes.size()); }

inline std::vector<uint8_t> hex_bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    // A last digit without a partner is dropped: "0A1" gives the single byte 10. std::stoi throws
    // when it can read no digit from a pair.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace test_support
