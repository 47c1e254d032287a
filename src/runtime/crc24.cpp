// CRC-24 (polynomial 0x864CFB), the default checksum.
#include <array>

#include "runtime/symbols.h"

namespace {

constexpr uint32_t CRC24_POLY = 0x864CFB;

constexpr std::array<uint32_t, 256> make_crc24_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t crc = 0;
        uint32_t x = b << 16;
        for (int i = 0; i < 8; i++) {
            crc = ((crc ^ x) & 0x800000) ? (crc << 1) ^ CRC24_POLY : crc << 1;
            x <<= 1;
        }
        table[b] = crc & 0xFFFFFF;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc24_table = make_crc24_table();

}  // namespace

uint32_t crc24(const uint8_t* bytes, uint32_t length) {
    // The seed mixes in the first byte and the length (the NUL of an empty text).
    uint32_t value = (length ? bytes[0] : 0) + length;
    for (uint32_t i = 0; i < length; i++)
        value = ((value & 0xFFFF) << 8) ^ crc24_table[((value >> 16) & 0xFF) ^ bytes[i]];
    return value & 0xFFFFFF;
}
