#include <gtest/gtest.h>

#include "runtime/symbols.h"

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc24, SymbolHashFoldsCase) {
    EXPECT_EQ(hash_symbol_name(bytes("Print"), 5), hash_symbol_name(bytes("print"), 5));
    EXPECT_NE(crc24(bytes("Print"), 5), crc24(bytes("print"), 5));
    EXPECT_EQ(hash_symbol_name(bytes("print"), 5), crc24(bytes("print"), 5));
}

TEST(Crc24, StaysWithin24Bits) {
    for (const char* s : {"", "a", "abc", "a longer text with spaces"})
        EXPECT_EQ(crc24(bytes(s), static_cast<uint32_t>(strlen(s))) & ~0xFFFFFFu, 0u) << s;
}

}  // namespace
