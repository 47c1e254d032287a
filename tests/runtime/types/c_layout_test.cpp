#include "runtime/types/c_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/molded.h"

namespace {

// The one reader of C numbers that structure fields, callback arguments and
// routine results share: every C type code, a short read both ways.
TEST(CLayout, ReadCNumberEveryTypeAndBothSignednesses) {
    const float f = -1.5f;
    const double d = 2.25;
    const int32_t i = -7;
    const uint16_t s = 0xFFFE;  // -2 as a C short
    struct Row {
        const char* name;
        CType code;
        const void* at;
        bool signed_short;
        const char* expected;  // molded, or null when the code is not a number
    } rows[] = {
        {"short read unsigned (a structure's field, a routine's result)", C_SHORT, &s, false, "65534"},
        {"short read signed (a callback's argument)", C_SHORT, &s, true, "-2"},
        {"int is signed either way", C_INT, &i, false, "-7"},
        {"int with the signed flag", C_INT, &i, true, "-7"},
        {"float widens to a decimal", C_FLOAT, &f, false, "-1.5"},
        {"double", C_DOUBLE, &d, true, "2.25"},
        {"char is read by its caller", C_CHAR, &i, false, nullptr},
        {"char* is read by its caller", C_CHAR_PTR, &i, false, nullptr},
        {"struct* is read by its caller", C_STRUCT_PTR, &i, false, nullptr},
        {"char-array is read by its caller", C_CHAR_ARRAY, &i, false, nullptr},
        {"callback is read by its caller", C_CALLBACK, &i, false, nullptr},
        {"none", C_NONE, &i, false, nullptr},
    };
    for (const Row& r : rows) {
        Value v{};
        const bool read = read_c_number(r.code, r.at, r.signed_short, v);
        EXPECT_EQ(read, r.expected != nullptr) << r.name;
        if (read && r.expected) {
            EXPECT_EQ(test_support::molded(v), r.expected) << r.name;
        }
    }
}

}  // namespace
