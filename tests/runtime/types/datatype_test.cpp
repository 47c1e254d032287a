/*
 * Checks datatype values as operands and as the target of make and to. Rows run through run_cases;
 * those that convert from words first need the datatype names interned.
 */
#include "runtime/datatypes.h"

#include <gtest/gtest.h>

#include "support/words.h"

#include "runtime/symbols.h"
#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// Make and to act for the datatype named by their first argument, so integer! turns 2.5 into 2.
// Number! covers several datatypes and can't be made (305), while unset! doesn't serve make at all
// (312).
TEST(Datatype, Actions) {
    run_cases({
        {"same datatype", A_EQUAL, {T(T_INTEGER), T(T_INTEGER)}, gives(L(true))},
        {"other datatype", A_SAME, {T(T_INTEGER), T(T_DECIMAL)}, gives(L(false))},
        {"not a datatype", A_STRICT_EQUAL, {T(T_INTEGER), I(29)}, gives(L(false))},
        {"not-equal", A_NOT_EQUAL, {T(T_INTEGER), T(T_DECIMAL)}, gives(L(true))},
        {"strict not-equal to an integer", A_STRICT_NOT_EQUAL, {T(T_INTEGER), I(29)}, gives(L(true))},
        {"make integer! goes on to integer!", A_MAKE, {T(T_INTEGER), D(2.5)}, gives(I(2))},
        {"to money! goes on to money!", A_TO, {T(T_MONEY), I(2)}, gives(M(2))},
        {"to datatype! of a datatype", A_TO, {T(T_DATATYPE), T(T_PAIR)}, gives(T(T_PAIR))},
        {"make number! of a number", A_MAKE, {T(T_NUMBER), I(1)}, fails(305)},
        {"to datatype! of an integer", A_TO, {T(T_DATATYPE), I(1)}, fails(305)},
        {"make unset! is not served", A_MAKE, {T(T_UNSET), I(1)}, fails(312)},
        {"add is not served", A_ADD, {T(T_INTEGER), I(1)}, fails(312)},
    });
}

}  // namespace

namespace {

using namespace cases;

using test_support::word;

TEST(Datatype, FromWords) {
    // Must run before the rows, whose words are matched against these names. The match ignores
    // case but needs the final "!", so "integer" fails.
    intern_datatype_words();
    run_cases({
        {"to datatype! 'list!", A_TO, {T(T_DATATYPE), word("list!")}, gives(T(T_LIST))},
        {"words fold case", A_MAKE, {T(T_DATATYPE), word("Integer!")}, gives(T(T_INTEGER))},
        {"a pseudo-type word", A_TO, {T(T_DATATYPE), word("any-block!")}, gives(T(T_ANY_BLOCK))},
        {"a word naming no datatype", A_TO, {T(T_DATATYPE), word("integer")}, fails(305)},
    });
}

}  // namespace
