/*
 * Checks the conversions between C memory and cells in both directions. read_c_value turns raw
 * bytes into a cell, judged by its molded text, and write_c_number puts a cell's number into a
 * byte buffer, judged byte by byte. Both tables use Memory for their raw bytes, so a row states a
 * C value by its type and the width follows from it.
 */
#include "runtime/types/c_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/molded.h"

namespace {

// C memory holding one value of each type, as C lays it out.
struct Memory {
    // Eight bytes hold the widest values used here, a double or a 64-bit pointer; n must not
    // exceed that.
    uint8_t bytes[8];
    Memory(const void* from, size_t n) {
        // Clearing first gives the bytes past a narrow value a known content.
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, from, n);
    }
};

// The argument's type sets how many bytes are stored, hence spellings like uint8_t{0xC8}. An array
// passed by value decays, so memory_of(text) stores the address of the letters, as a char* field
// would.
template <typename T>
Memory memory_of(T value) {
    return Memory(&value, sizeof value);
}

// The one reader of C memory that structure fields, callback arguments and
// routine results share: every C type code, each read under both rules of
// signedness.
TEST(CLayout, ReadCValueEveryTypeAndBothSignednesses) {
    static const char text[] = "abc";
    // The rule matters for shorts: the bytes of -2 read as 65534 or as -2. A char gives the same
    // character either way, and an int is signed under both. In the row with 0x70001 a two-byte
    // read finds 1, the low half.
    const CSigns unsigned_reads{false, false}, signed_reads{true, true};
    struct Row {
        const char* name;
        CType code;
        int32_t length;
        Memory at;
        CSigns signs;
        const char* expected;  // molded, or null when each caller makes the value
    } rows[] = {
        {"char unsigned (a callback's argument, a routine's result)", C_CHAR, -1, memory_of(uint8_t{0xC8}),
         unsigned_reads, "#\"\xC8\""},
        {"char signed (a structure's field) keeps its low byte", C_CHAR, -1, memory_of(uint8_t{0xC8}), signed_reads,
         "#\"\xC8\""},
        {"char below 128 alike either way", C_CHAR, -1, memory_of(uint8_t{'A'}), signed_reads, "#\"A\""},
        {"short unsigned (a structure's field, a routine's result)", C_SHORT, -1, memory_of(int16_t{-2}),
         unsigned_reads, "65534"},
        {"short signed (a callback's argument)", C_SHORT, -1, memory_of(int16_t{-2}), signed_reads, "-2"},
        {"short reads two bytes only", C_SHORT, -1, memory_of(int32_t{0x70001}), signed_reads, "1"},
        {"int signed when shorts are not", C_INT, -1, memory_of(int32_t{-7}), unsigned_reads, "-7"},
        {"int signed with signed shorts", C_INT, -1, memory_of(int32_t{-7}), signed_reads, "-7"},
        {"float widens to a decimal", C_FLOAT, -1, memory_of(-1.5f), unsigned_reads, "-1.5"},
        {"float, signed rule", C_FLOAT, -1, memory_of(-1.5f), signed_reads, "-1.5"},
        {"double", C_DOUBLE, -1, memory_of(2.25), unsigned_reads, "2.25"},
        {"double, signed rule", C_DOUBLE, -1, memory_of(-2.25), signed_reads, "-2.25"},
        {"char* copies the C string", C_CHAR_PTR, -1, memory_of(text), unsigned_reads, "\"abc\""},
        {"char* null is none", C_CHAR_PTR, -1, memory_of<const char*>(nullptr), signed_reads, "none"},
        {"char* ignores a length", C_CHAR_PTR, 1, memory_of(text), signed_reads, "\"abc\""},
        {"char-array of its declared length", C_CHAR_ARRAY, 2, memory_of(text), unsigned_reads, "\"ab\""},
        {"char-array without a length is the C string", C_CHAR_ARRAY, -1, memory_of(text), signed_reads, "\"abc\""},
        {"char-array null is none", C_CHAR_ARRAY, 2, memory_of<const char*>(nullptr), unsigned_reads, "none"},
        {"struct* is made by its caller", C_STRUCT_PTR, -1, memory_of(text), unsigned_reads, nullptr},
        {"callback is made by its caller", C_CALLBACK, -1, memory_of(text), signed_reads, nullptr},
        {"no type", C_NONE, -1, memory_of(0), unsigned_reads, nullptr},
    };
    for (const Row& r : rows) {
        Value v{};
        // A false answer means that no cell was made, which is expected for struct pointers,
        // callbacks and the missing type; the rows mark these with a null expected.
        const bool read = read_c_value(r.code, r.length, r.at.bytes, r.signs, v);
        EXPECT_EQ(read, r.expected != nullptr) << r.name;
        // Molds when both sides agree that there is a value; a disagreement has been reported by
        // the check above.
        if (read && r.expected) {
            EXPECT_EQ(test_support::molded(v), r.expected) << r.name;
        }
    }
}

// The writer that structure fields and routine arguments share: each number
// in its type's own size, the bytes after it untouched.
TEST(CLayout, WriteCNumberEveryTypeInItsOwnSize) {
    Value i, d, c, none;
    set_integer(i, -2);
    set_decimal(d, 2.5);
    set_char(c, 'A');
    set_none(none);
    struct Row {
        const char* name;
        CType code;
        // A reference to one of the cells above, which therefore must be declared before the table
        // and outlive it.
        const Value& value;
        Memory expected;
        size_t size;
    } rows[] = {
        {"char", C_CHAR, c, memory_of(uint8_t{'A'}), 1},
        {"char from none is 0", C_CHAR, none, memory_of(uint8_t{0}), 1},
        {"short", C_SHORT, i, memory_of(int16_t{-2}), 2},
        {"int", C_INT, i, memory_of(int32_t{-2}), 4},
        {"int from a decimal truncates", C_INT, d, memory_of(int32_t{2}), 4},
        {"float from an integer", C_FLOAT, i, memory_of(-2.0f), 4},
        {"float from a decimal", C_FLOAT, d, memory_of(2.5f), 4},
        {"double from an integer", C_DOUBLE, i, memory_of(-2.0), 8},
        {"double from none is 0.0", C_DOUBLE, none, memory_of(0.0), 8},
    };
    for (const Row& r : rows) {
        // One byte more than the widest type, so that even a double has a byte behind it to watch.
        // The filler 0xEE shows any write beyond the type's size.
        uint8_t at[9];
        std::memset(at, 0xEE, sizeof at);
        write_c_number(r.code, r.value, at);
        // Compares just the type's own bytes; the loop below covers the rest, for a short bytes 2
        // to 8.
        EXPECT_EQ(std::memcmp(at, r.expected.bytes, r.size), 0) << r.name;
        for (size_t k = r.size; k < sizeof at; k++) EXPECT_EQ(at[k], 0xEE) << r.name << ": byte " << k;
    }
}

}  // namespace
