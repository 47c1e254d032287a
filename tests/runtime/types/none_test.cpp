/*
 * Table tests of none!: each row runs one action on none, or on its datatype, and checks the
 * answer or the error code.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// Remove and clear answer none, where add and first fail with 312. Make and to ignore their second
// argument.
TEST(None, Actions) {
    run_cases({
        {"equal to none", A_EQUAL, {N(), N()}, gives(L(true))},
        {"not equal to false", A_EQUAL, {N(), L(false)}, gives(L(false))},
        {"strictly not equal to 0", A_STRICT_NOT_EQUAL, {N(), I(0)}, gives(L(true))},
        {"not-equal to none", A_NOT_EQUAL, {N(), N()}, gives(L(false))},
        {"make gives none", A_MAKE, {T(T_NONE), I(5)}, gives(N())},
        {"to gives none", A_TO, {T(T_NONE), Str("x")}, gives(N())},
        {"remove", A_REMOVE, {N()}, gives(N())},
        {"clear", A_CLEAR, {N()}, gives(N())},
        {"add is not served", A_ADD, {N(), I(1)}, fails(312)},
        {"first is not served", A_FIRST, {N()}, fails(312)},
    });
}

}  // namespace
