// Word, context and value natives: setting, getting and unsetting words,
// binding, local words, aliases, write protection, objects made without
// evaluation, datatype queries and the reinterpretation of strings.
#pragma once
#include "runtime/dispatch.h"

Value* native_set(Value* args, Cursor& cursor);
Value* native_get(Value* args, Cursor& cursor);
Value* native_unset(Value* args, Cursor& cursor);
Value* native_value_q(Value* args, Cursor& cursor);
Value* native_alias(Value* args, Cursor& cursor);
Value* native_protect(Value* args, Cursor& cursor);
Value* native_unprotect(Value* args, Cursor& cursor);
Value* native_type_q(Value* args, Cursor& cursor);
Value* native_disarm(Value* args, Cursor& cursor);
Value* native_as_string(Value* args, Cursor& cursor);
Value* native_as_binary(Value* args, Cursor& cursor);

// context.cpp: binding and contexts.
Value* native_bind(Value* args, Cursor& cursor);
Value* native_bound_q(Value* args, Cursor& cursor);
Value* native_use(Value* args, Cursor& cursor);
Value* native_in(Value* args, Cursor& cursor);
Value* native_construct(Value* args, Cursor& cursor);
