// Raising errors and ending the process on fatal faults.
// A raised error is a C++ exception carrying an error! value; catch frames are
// try scopes that restore the interpreter state they saved.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// Thrown by every raise; `error` is an error! value (word 1 the error object's
// frame, word 3 the error number).
struct ScriptError {
    Value error;
};

inline int error_code(const Value& err) { return static_cast<int>(err.w3); }

[[noreturn]] void raise_error(int code);
[[noreturn]] void raise_error_arg(int code, const Value& arg1);
[[noreturn]] void raise_error_args(int code, const Value& arg1, const Value& arg2);
[[noreturn]] void raise_error_arg3(int code, const Value& arg1, const Value& arg2, const Value& arg3);

// Fatal errors print the internal-error report and exit with code 100.
[[noreturn]] void fatal_error(int code, int64_t arg1 = 0, int64_t arg2 = 0, int64_t arg3 = 0);

// Fatal and raised error numbers used across the runtime.
enum ErrorCode : int {
    ERR_NO_VALUE = 300, ERR_NEED_VALUE = 301, ERR_NO_ARG = 302, ERR_EXPECT_ARG = 303,
    ERR_EXPECT_SET = 304, ERR_INVALID_ARG = 305, ERR_INVALID_OP = 306, ERR_NO_OP_ARG = 307,
    ERR_NOT_DEFINED = 309, ERR_NO_REFINE = 310, ERR_INVALID_PATH = 311, ERR_CANNOT_USE = 312,
    ERR_ALREADY_USED = 313, ERR_OUT_OF_RANGE = 314, ERR_PAST_END = 315, ERR_NO_MEMORY = 316,
    ERR_WRONG_DENOM = 319, ERR_BAD_PRESS = 321, ERR_BAD_PORT_ACTION = 323,
    ERR_LOCKED_WORD = 325, ERR_DUP_VARS = 327, ERR_FEATURE_NA = 328,
    ERR_ZERO_DIVIDE = 400, ERR_OVERFLOW = 401, ERR_POSITIVE = 402,
    ERR_NOT_OPEN_LIB = 520,
    ERR_STACK_OVERFLOW = 902, ERR_GLOBALS_FULL = 903, ERR_BAD_INTERNAL = 904,
};

enum FatalCode : int {
    FATAL_BOOT = 1, FATAL_STACK = 2, FATAL_NO_MEMORY = 3, FATAL_BAD_CATEGORY = 4, FATAL_BAD_INDEX = 5,
    FATAL_CORRUPT_DATATYPE = 6, FATAL_FREED_SERIES = 7, FATAL_BAD_WIDTH = 8,
    FATAL_ZERO_WIDTH = 400, FATAL_ROOT_FULL = 401, FATAL_GLOBAL_TWICE = 404, FATAL_BAD_NATIVE_SPEC = 405,
    FATAL_NATIVE_TWICE = 406, FATAL_INFIX_NAME = 407, FATAL_TOO_MANY_ACTIONS = 408,
    FATAL_PROTOTYPE_LENGTH = 409, FATAL_ACTION_FRAME = 410,
};
