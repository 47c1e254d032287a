// exp, the logarithms, square-root and the trigonometric natives.
#include "runtime/natives/math.h"

#include <cmath>

#include "runtime/errors.h"
#include "runtime/numbers.h"

namespace {

// Angles are reduced and converted with this value, and EPSILON is the spacing of doubles just
// above 1.0.
constexpr double PI = 3.141592653589793;
constexpr double EPSILON = 2.220446049250313e-16;

double argument(const Value& v) {
    if (v.type == T_INTEGER) return as_integer(v);
    if (v.type == T_DECIMAL) return as_decimal(v);
    raise_error_arg(ERR_INVALID_ARG, v);
}

// Overwrites the first argument cell and returns it as the result, so the inputs must have been
// read before this call.
Value* decimal_out(Value* args, double d) {
    set_decimal(args[0], d);
    return args;
}

// Zero is refused along with negatives, since its logarithm would be minus infinity.
double positive_argument(const Value& v) {
    const double x = argument(v);
    if (x <= 0.0) raise_error(ERR_POSITIVE);
    return x;
}

enum AngleMode { SINE, COSINE, TANGENT };

// Brings the angle into -pi..pi; sine of -x is taken as sine of x + pi.
double reduce_angle(double x, bool radians, AngleMode mode) {
    // After scaling to radians the sign is removed, so the range steps handle only positive
    // angles. Cosine is even and needs no sign back; tangent is odd and gets it at the end. Sine
    // of -90 degrees becomes pi/2 + pi = 3pi/2, which folds to -pi/2 and gives -1.
    if (!radians) x = PI * x * (1.0 / 180.0);
    double sign = 1.0;
    if (x < 0.0) {
        sign = -1.0;
        x = -x;
        if (mode == SINE) x += PI;
    }
    if (x > 2.0 * PI) x = std::fmod(x, 2.0 * PI);
    if (x > PI) x -= 2.0 * PI;
    return mode == TANGENT ? x * sign : x;
}

// Results too small to tell from rounding noise are zero: sine 180 is 0.0.
double snap_to_zero(double d) { return std::fabs(d) < EPSILON ? 0.0 : d; }

// Converts inverse results, which the library gives in radians: pi becomes 180.
double to_degrees(double radians) { return radians * 360.0 / (2.0 * PI); }

// Arcsine and arccosine are defined only from -1 to 1, and outside that range the library would
// return NaN.
double unit_argument(const Value& v) {
    const double x = argument(v);
    if (x < -1.0 || x > 1.0) raise_error(ERR_OVERFLOW);
    return x;
}

}  // namespace

Value* native_exp(Value* args, Cursor&) {
    // Large arguments overflow to infinity, which check_finite is there to catch; 710 is already
    // too large for a double.
    const double d = std::pow(2.718281828459045, argument(args[0]));
    check_finite(d);
    return decimal_out(args, d);
}

Value* native_log_10(Value* args, Cursor&) { return decimal_out(args, std::log10(positive_argument(args[0]))); }

Value* native_log_2(Value* args, Cursor&) {
    // The factor is 1 / ln 2, so 8 gives 2.0794 * 1.4427, about 3.
    return decimal_out(args, std::log(positive_argument(args[0])) * 1.4426950408889634);
}

Value* native_log_e(Value* args, Cursor&) { return decimal_out(args, std::log(positive_argument(args[0]))); }

Value* native_square_root(Value* args, Cursor&) {
    const double x = argument(args[0]);
    // Unlike the logarithms, zero is accepted here.
    if (x < 0.0) raise_error(ERR_POSITIVE);
    return decimal_out(args, std::sqrt(x));
}

Value* native_cosine(Value* args, Cursor&) {
    const double x = reduce_angle(argument(args[0]), is_truthy(args[1]), COSINE);
    return decimal_out(args, snap_to_zero(std::cos(x)));
}

Value* native_sine(Value* args, Cursor&) {
    const double x = reduce_angle(argument(args[0]), is_truthy(args[1]), SINE);
    return decimal_out(args, snap_to_zero(std::sin(x)));
}

Value* native_tangent(Value* args, Cursor&) {
    const double x = reduce_angle(argument(args[0]), is_truthy(args[1]), TANGENT);
    // Tangent has no value at a quarter turn. The reduced angle may have either sign, so its size
    // is compared: 90 and 270 degrees both raise the error.
    if (decimal_near_equal(std::fabs(x), PI / 2.0)) raise_error(ERR_OVERFLOW);
    return decimal_out(args, std::tan(x));
}

Value* native_arccosine(Value* args, Cursor&) {
    const double r = std::acos(unit_argument(args[0]));
    return decimal_out(args, is_truthy(args[1]) ? r : to_degrees(r));
}

Value* native_arcsine(Value* args, Cursor&) {
    const double r = std::asin(unit_argument(args[0]));
    return decimal_out(args, is_truthy(args[1]) ? r : to_degrees(r));
}

Value* native_arctangent(Value* args, Cursor&) {
    const double r = std::atan(argument(args[0]));
    return decimal_out(args, is_truthy(args[1]) ? r : to_degrees(r));
}
