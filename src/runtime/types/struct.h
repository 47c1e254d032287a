// struct!: C memory laid out from a spec, its fields read and written by
// name, passed to routines by address.
#pragma once
#include "runtime/dispatch.h"

// make struct! spec initial: the spec a block or a struct! (whose spec is
// taken), the initial values a block, none or a binary! (whose bytes the
// structure then lies in). Answers result_value.
Value* make_struct(const Value& spec, const Value& initial);
// make struct! spec initial, the initial value taken from the cursor.
Value* make_struct_from(Value* args, Cursor& cursor);
// A copy of the structure's spec.
Value* struct_spec_block(const Value& s);
// The fields' values read from memory, nested structures flattened into the block.
Value* struct_to_block(const Value& s);

// The structure's memory; 305 when the binary it lies in is shorter than its layout.
uint8_t* struct_data(const Value& s);
// A structure of the spec over memory it does not own.
Value struct_over(const Value& spec, void* address);
// A structure of the spec holding a copy of the memory at the address.
Value struct_copy_of(const Value& spec, const void* address);

Value* struct_type_dispatch(Value* args, int action);
