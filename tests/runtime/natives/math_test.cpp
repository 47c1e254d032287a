/*
 * Checks the math natives by calling them directly with prepared arguments, from tables of one row
 * per case. A single runner takes every table: it compares a decimal result within a small
 * tolerance, or the number of the raised error, and goes on to the next row. No script is parsed
 * or evaluated here.
 */
#include "runtime/natives/math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/types/action_cases.h"

namespace {

using namespace cases;

// An error of 0 means that the native has to answer a value; another number means that it must
// raise that error.
struct MathCase {
    const char* name;
    NativeFunc native;
    Value argument;
    bool radians;
    double expected;  // ignored when an error is expected
    int error;
};

void run_math_cases(std::initializer_list<MathCase> table) {
    for (const MathCase& c : table) {
        // The second slot is the radians switch, true or none. Rows for natives that have no use
        // for it pass false and so hand over none.
        Value args[2] = {c.argument, c.radians ? L(true) : N()};
        Cursor cursor{nullptr, 0};
        try {
            const Value* r = c.native(args, cursor);
            if (c.error) {
                ADD_FAILURE() << c.name << ": expected error " << c.error << ", got " << describe(*r);
                continue;
            }
            // This ASSERT leaves the runner, so a result of the wrong type also skips the
            // remaining rows, while the other checks let them run.
            ASSERT_EQ(r->type, T_DECIMAL) << c.name << ": got " << describe(*r);
            EXPECT_NEAR(as_decimal(*r), c.expected, 1e-12)
                << c.name << ": expected " << decimal_text(c.expected) << ", got " << describe(*r);
        } catch (const ScriptError& e) {
            // An error raised by a row that expects none is caught here too, since its code then
            // differs from 0.
            EXPECT_EQ(error_code(e.error), c.error) << c.name << ": raised " << error_code(e.error);
        }
    }
}

constexpr double PI = 3.141592653589793;

// Tangent has no value at 90 degrees or at angles a multiple of 180 away, such as -270, and raises
// 401 there. Arcsine and arccosine raise the same error outside -1 to 1.
TEST(Math, Trigonometry) {
    run_math_cases({
        {"sine 30", native_sine, I(30), false, 0.5, 0},
        {"sine -30", native_sine, I(-30), false, -0.5, 0},
        {"sine 180 is exactly zero", native_sine, I(180), false, 0.0, 0},
        {"sine of pi/2 radians", native_sine, D(PI / 2), true, 1.0, 0},
        {"cosine 90 is zero", native_cosine, I(90), false, 0.0, 0},
        {"cosine 720", native_cosine, I(720), false, 1.0, 0},
        {"cosine -60", native_cosine, I(-60), false, 0.5, 0},
        {"tangent 45", native_tangent, I(45), false, 1.0, 0},
        {"tangent -45", native_tangent, I(-45), false, -1.0, 0},
        {"tangent 90", native_tangent, I(90), false, 0, 401},
        {"tangent -270", native_tangent, I(-270), false, 0, 401},
        {"tangent of pi/2 radians", native_tangent, D(PI / 2), true, 0, 401},
        {"arcsine 1", native_arcsine, I(1), false, 90.0, 0},
        {"arcsine 2", native_arcsine, I(2), false, 0, 401},
        {"arccosine -1 in radians", native_arccosine, I(-1), true, PI, 0},
        {"arccosine -1.5", native_arccosine, D(-1.5), false, 0, 401},
        {"arctangent 1", native_arctangent, I(1), false, 45.0, 0},
        {"arctangent 1 in radians", native_arctangent, I(1), true, PI / 4, 0},
    });
}

// The exponent fails only upwards: the result for 1000 is too large for a double and raises 401,
// while -1000 sinks to zero. Logarithms of zero or less and roots of negative numbers raise 402.
TEST(Math, ExponentsAndLogarithms) {
    run_math_cases({
        {"exp 0", native_exp, I(0), false, 1.0, 0},
        {"exp 1", native_exp, I(1), false, 2.718281828459045, 0},
        {"exp overflows", native_exp, I(1000), false, 0, 401},
        {"exp of a very negative power", native_exp, I(-1000), false, 0.0, 0},
        {"log-10 1000", native_log_10, I(1000), false, 3.0, 0},
        {"log-10 0", native_log_10, I(0), false, 0, 402},
        {"log-2 8", native_log_2, I(8), false, 3.0, 0},
        {"log-2 -1", native_log_2, I(-1), false, 0, 402},
        {"log-e e", native_log_e, D(2.718281828459045), false, 1.0, 0},
        {"log-e 0.0", native_log_e, D(0.0), false, 0, 402},
        {"square-root 2", native_square_root, I(2), false, std::sqrt(2.0), 0},
        {"square-root 0", native_square_root, I(0), false, 0.0, 0},
        {"square-root -1", native_square_root, I(-1), false, 0, 402},
    });
}

}  // namespace
