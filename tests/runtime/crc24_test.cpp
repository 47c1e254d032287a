#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "runtime/symbols.h"

namespace {

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Crc24, SymbolHashFoldsCase) {
    // Both sides of the eight-byte step: a short name, one of exactly eight, and a longer one.
    for (const auto& [a, b] : {std::pair{"Print", "print"}, {"SET-WORD", "set-word"}, {"Make-Object!X", "make-object!x"}})
        EXPECT_EQ(hash_symbol_name(bytes(a), strlen(a)), hash_symbol_name(bytes(b), strlen(b))) << a;
    EXPECT_NE(crc24(bytes("Print"), 5), crc24(bytes("print"), 5));
}

TEST(Crc24, StaysWithin24Bits) {
    for (const char* s : {"", "a", "abc", "a longer text with spaces"})
        EXPECT_EQ(crc24(bytes(s), static_cast<uint32_t>(strlen(s))) & ~0xFFFFFFu, 0u) << s;
}

}  // namespace
