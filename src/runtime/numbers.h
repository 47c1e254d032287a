// Shared rules of the numeric datatypes and their dispatchers.
#pragma once
#include "runtime/dispatch.h"

// Two doubles closer than about 8 units in the last place are equal.
bool decimal_near_equal(double a, double b);
// Error 401 for an infinite or NaN result.
void check_finite(double d);
// A double truncated toward zero, error 401 when it does not fit an integer!.
int32_t decimal_to_integer(double d);

// The text of a string value from its index to its first NUL, as the value
// scanners take it.
struct NumberText {
    const uint8_t* bytes;
    uint32_t length;
};
NumberText number_text(const Value& v);
// Scans the whole text with `scanner`; false when it is not all one value.
bool scan_whole(const NumberText& t, const uint8_t* (*scanner)(const uint8_t*, uint32_t, Value&), Value& out);

Value* none_type_dispatch(Value* args, int action);
Value* logic_type_dispatch(Value* args, int action);
Value* integer_type_dispatch(Value* args, int action);
Value* decimal_type_dispatch(Value* args, int action);
Value* money_type_dispatch(Value* args, int action);
