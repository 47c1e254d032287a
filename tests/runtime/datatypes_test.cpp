/*
 * Checks the numbering on which datatype tests rest: a pseudo-type is a range of type numbers, and
 * a type belongs to it when its number lies inside. The first tests cover the stored ranges, the
 * membership answers and the name table; the last covers the errors raised for an action that a
 * type does not support.
 */
#include "runtime/datatypes.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"

namespace {

// Both bounds belong to the range, so T_NUMBER with 29 and 30 covers exactly two types.
// Renumbering a type moves these bounds, and the table has to follow.
TEST(Datatypes, PseudoTypeRanges) {
    struct Case {
        uint8_t pseudo;
        uint8_t low, high;
    } table[] = {
        {T_ANY_TYPE, 1, 53},         {T_ANY_WORD, 22, 26}, {T_ANY_FUNCTION, 5, 9}, {T_NUMBER, 29, 30},
        {T_SERIES, 39, 53},          {T_ANY_STRING, 39, 45}, {T_ANY_BLOCK, 47, 53},
    };
    for (const Case& c : table) {
        Value v;
        set_datatype_value(v, c.pseudo);
        EXPECT_EQ(v.type, T_DATATYPE);
        EXPECT_EQ(datatype_of(v), c.pseudo);
        // The bounds travel inside the value, the low one in w2 and the high one in w3, while
        // datatype_of still answers the pseudo-type itself.
        EXPECT_EQ(v.w2, c.low) << datatype_name_table[c.pseudo] << "! low";
        EXPECT_EQ(v.w3, c.high) << datatype_name_table[c.pseudo] << "! high";
    }
    // A real datatype has no range, and both words are zero.
    Value real;
    set_datatype_value(real, T_INTEGER);
    EXPECT_EQ(real.w2, 0u);
    EXPECT_EQ(real.w3, 0u);
}

// Image shows why the ranges nest: it lies within the series range of 39 to 53 but outside the
// string kinds at 39 to 45. A real datatype has no range to look in and matches only its own
// number.
TEST(Datatypes, Membership) {
    struct Case {
        const char* name;
        uint8_t type, datatype;
        bool member;
    } table[] = {
        {"integer is a number", T_INTEGER, T_NUMBER, true},
        {"decimal is a number", T_DECIMAL, T_NUMBER, true},
        {"money is not a number", T_MONEY, T_NUMBER, false},
        {"bitset is not a series", T_BITSET, T_SERIES, false},
        {"image is a series", T_IMAGE, T_SERIES, true},
        {"list is a series", T_LIST, T_SERIES, true},
        {"tag is a string kind", T_TAG, T_ANY_STRING, true},
        {"image is not a string kind", T_IMAGE, T_ANY_STRING, false},
        {"end is not any type", T_END, T_ANY_TYPE, false},
        {"unset is any type", T_UNSET, T_ANY_TYPE, true},
        {"refinement is a word kind", T_REFINEMENT, T_ANY_WORD, true},
        {"symbol is not a word kind", T_SYMBOL, T_ANY_WORD, false},
        {"a real datatype holds itself", T_PAIR, T_PAIR, true},
        {"and nothing else", T_TUPLE, T_PAIR, false},
    };
    for (const Case& c : table)
        EXPECT_EQ(type_matches(c.type, c.datatype), c.member) << c.name;
}

// The table is indexed by type number and its names carry no exclamation mark. Looking at entries
// spread over it catches one left out, since the later names would shift.
TEST(Datatypes, NamesInTypeOrder) {
    EXPECT_EQ(std::string(datatype_name_table[T_END]), "end");
    EXPECT_EQ(std::string(datatype_name_table[T_SYMBOL]), "symbol");
    EXPECT_EQ(std::string(datatype_name_table[T_INTEGER]), "integer");
    EXPECT_EQ(std::string(datatype_name_table[T_IMAGE]), "image");
    EXPECT_EQ(std::string(datatype_name_table[T_LIST]), "list");
}

int raised(uint8_t type, int action) {
    try {
        raise_cannot_use(type, action);
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    // Reached only if nothing was raised; 0 then fails the comparison with the expected number.
    return 0;
}

TEST(Datatypes, CannotUse) {
    EXPECT_EQ(raised(T_STRING, A_ADD), 312);
    // The same action gives a different error for a port, so the answer depends on the type as
    // well.
    EXPECT_EQ(raised(T_PORT, A_ADD), 323) << "ports answer bad-port-action";
    Value args[2];
    set_unset(args[0]);
    set_none(args[1]);
    try {
        default_type_dispatch(args, A_COPY);
        // Without this line a dispatcher that simply returned would skip the catch and the test
        // would pass.
        ADD_FAILURE() << "default dispatcher returned";
    } catch (const ScriptError& e) {
        EXPECT_EQ(error_code(e.error), 312);
    }
}

}  // namespace
