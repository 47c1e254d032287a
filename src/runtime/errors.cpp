// Raising errors by number.
#include "runtime/errors.h"

void raise_error(int code) {
    Value e;
    set_cell(e, T_ERROR, 0, 0, static_cast<uint32_t>(code));
    throw ScriptError{e};
}
void raise_error_arg(int code, const Value&) { raise_error(code); }
void raise_error_args(int code, const Value&, const Value&) { raise_error(code); }
void raise_error_arg3(int code, const Value&, const Value&, const Value&) { raise_error(code); }
