// Checksums over raw bytes (the 24-bit CRC is the symbol hash, in symbols.h).
#pragma once
#include <cstdint>

// RFC 1071: the one's complement of the one's-complement sum of big-endian 16-bit words.
uint32_t internet_checksum(const uint8_t* data, uint32_t length);

// The hash of hash! and checksum/hash: lookup2 over case-folded bytes, so texts
// that differ only in letter case hash alike.
uint32_t hash_bytes(const uint8_t* data, uint32_t length);
