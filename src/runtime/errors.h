// Raising errors and ending the process on fatal faults.
// A raised error is a C++ exception carrying an error! value; catch frames are
// try scopes that restore the interpreter state they saved.
#pragma once
#include <cstdint>
#include <new>

#include "runtime/value.h"

// Thrown by every raise; `error` is an error! value (word 1 the error object's
// frame, word 3 the error number).
struct ScriptError {
    Value error;
};

// Thrown by a halt (the halt native, Escape, a printed error); it unwinds to
// the top level, or ends the start-up, past every try.
struct Halt {};

[[noreturn]] inline void halt_evaluation() { throw Halt{}; }

inline int error_code(const Value& err) { return static_cast<int>(err.w3); }
inline void set_error_value(Value& v, FrameId object, int code) {
    set_cell(v, T_ERROR, object, 0, static_cast<uint32_t>(code));
}

// Fields of an error object, in the order of the prototype.
enum ErrorField : uint32_t {
    ERROR_SELF, ERROR_CODE, ERROR_TYPE, ERROR_ID, ERROR_ARG1, ERROR_ARG2, ERROR_ARG3,
    ERROR_NEAR, ERROR_WHERE, ERROR_FIELD_COUNT
};
// A field of an error object; null for an error! without an object.
Value* error_field(const Value& error, ErrorField field);

// Fields of a category object before its messages.
enum CategoryField : uint32_t { CATEGORY_SELF, CATEGORY_CODE, CATEGORY_TYPE, CATEGORY_FIRST_MESSAGE };

// Boot step: the catalogue object (system/error: categories in numbering
// order) and the frame of the error prototype (system/standard/error).
// Before it has run, any raise is fatal error 1.
void init_error_system(FrameId catalogue, FrameId prototype);
FrameId error_catalogue();  // 0 before init_error_system

// Fills the current error with a fresh object of the prototype and its code,
// type and id; the other fields are the prototype's. Answers the current error.
Value* make_error_object(int code);
// make_error_object, then the arguments (a null argument stays as the
// prototype has it: unset, printed "(missing value)"), where (the running
// function's word) and near (from the position, or the evaluation position).
Value* build_error(int code, const Value* arg1, const Value* arg2, const Value* position);

// Build the error at the evaluation position and throw it; never return.
[[noreturn]] void raise_error(int code);
[[noreturn]] void raise_error_arg(int code, const Value& arg1);
[[noreturn]] void raise_error_args(int code, const Value& arg1, const Value& arg2);
[[noreturn]] void raise_error_arg3(int code, const Value& arg1, const Value& arg2, const Value& arg3);
[[noreturn]] void raise_invalid_arg(const Value& value);  // 305
// Throws an error value to the innermost catch. The outermost catches (the
// boot and the top level) report what reaches them with print_error.
[[noreturn]] void throw_error(const Value& error);
// User error 800 with the message as arg1, printed at once, then a halt: no
// try sees it.
[[noreturn]] void raise_message_error(const char* message);

void set_error_near(const Value& error, const Value* position);  // at most 5 values; none for null
bool error_arg_is_error(const Value& error);

// The report of an uncaught error: "** <type>: <message>", then Where and Near
// when set. print_error reports and halts.
void report_error(const Value& error);
[[noreturn]] void print_error(const Value& error);

Value* error_type_dispatch(Value* args, int action);

// Fatal errors print the internal-error report and exit with code 100.
[[noreturn]] void fatal_error(int code, int64_t arg1 = 0, int64_t arg2 = 0, int64_t arg3 = 0);
// Dumps the memory around a cell whose datatype is impossible, then fatal error 6.
[[noreturn]] void fatal_corrupt_datatype(const Value* cell, int where);
// Ten lines of 16 bytes from the address, on standard error.
void hex_dump(const void* address);

// Fatal and raised error numbers used across the runtime.
enum ErrorCode : int {
    ERR_NO_VALUE = 300, ERR_NEED_VALUE = 301, ERR_NO_ARG = 302, ERR_EXPECT_ARG = 303,
    ERR_EXPECT_SET = 304, ERR_INVALID_ARG = 305, ERR_INVALID_OP = 306, ERR_NO_OP_ARG = 307,
    ERR_NO_RETURN = 308, ERR_NOT_DEFINED = 309, ERR_NO_REFINE = 310, ERR_INVALID_PATH = 311, ERR_CANNOT_USE = 312,
    ERR_ALREADY_USED = 313, ERR_OUT_OF_RANGE = 314, ERR_PAST_END = 315, ERR_NO_MEMORY = 316,
    ERR_INVALID_PART = 318, ERR_WRONG_DENOM = 319, ERR_ELSE_GONE = 320, ERR_BAD_PRESS = 321, ERR_BAD_PROMPT = 322, ERR_BAD_PORT_ACTION = 323,
    ERR_NEEDS = 324, ERR_LOCKED_WORD = 325, ERR_TOO_MANY_REFINES = 326, ERR_DUP_VARS = 327, ERR_FEATURE_NA = 328,
    ERR_BAD_BAD = 329, ERR_LIMIT_HIT = 330, ERR_CALL_FAIL = 331, ERR_FACE_ERROR = 332, ERR_FACE_REUSED = 333,
    ERR_MISSING = 201, ERR_HEADER = 202,
    ERR_ZERO_DIVIDE = 400, ERR_OVERFLOW = 401, ERR_POSITIVE = 402,
    ERR_BLOCK_LINES = 317, ERR_BAD_REFINE = 334,
    ERR_CANNOT_OPEN = 500, ERR_NOT_OPEN = 501, ERR_ALREADY_OPEN = 502, ERR_ALREADY_CLOSED = 503, ERR_READ_ERROR = 504,
    ERR_INVALID_SPEC = 505, ERR_SOCKET_OPEN = 506, ERR_NO_CONNECT = 507, ERR_PROTOCOL = 511, ERR_TIMEOUT = 512,
    ERR_NO_DELETE = 508, ERR_NO_RENAME = 509, ERR_NO_MAKE_DIR = 510, ERR_NEW_LEVEL = 513, ERR_SECURITY = 514,
    ERR_BAD_FILE_PATH = 515, ERR_BAD_IMAGE = 516, ERR_WOULD_BLOCK = 517, ERR_SERIAL_TIMEOUT = 518, ERR_WRITE_ERROR = 519, ERR_NOT_OPEN_LIB = 520,
    ERR_SSL_ERROR = 612,
    ERR_MESSAGE = 800,
    ERR_STACK_OVERFLOW = 902, ERR_GLOBALS_FULL = 903, ERR_BAD_INTERNAL = 904,
};

enum FatalCode : int {
    FATAL_BOOT = 1, FATAL_STACK = 2, FATAL_NO_MEMORY = 3, FATAL_BAD_CATEGORY = 4, FATAL_BAD_INDEX = 5,
    FATAL_CORRUPT_DATATYPE = 6, FATAL_FREED_SERIES = 7, FATAL_BAD_WIDTH = 8,
    FATAL_ZERO_WIDTH = 400, FATAL_ROOT_FULL = 401, FATAL_GLOBAL_TWICE = 404, FATAL_BAD_NATIVE_SPEC = 405,
    FATAL_NATIVE_TWICE = 406, FATAL_INFIX_NAME = 407, FATAL_TOO_MANY_ACTIONS = 408,
    FATAL_PROTOTYPE_LENGTH = 409, FATAL_ACTION_FRAME = 410, FATAL_NO_TRACE_BUFFER = 411, FATAL_HASH_SIZE = 413,
};

// Runs the body of a catch frame; the C++ library's out of memory (a vector,
// a string or a new that a script's request made too large) becomes the
// language's error 316, raised where the request was made, never an abort.
template <typename Body>
decltype(auto) with_memory_errors(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        raise_error(ERR_NO_MEMORY);
    }
}
