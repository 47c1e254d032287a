// Script functions handed to C: 16 callback slots for the whole run, each a
// C entry made for its callback's spec. Slots are taken when a routine is
// made (one per callback argument) or a callback field is set, and never
// given back.
#pragma once
#include <cstdint>

#include "runtime/types/c_layout.h"

constexpr uint32_t CALLBACK_SLOTS = 16;

// Takes a slot for each callback of the layout, in spec order: the first
// one's number, or -1 when it has none. 329 once the slots are used up.
int32_t assign_callbacks(const CLayout& layout);
// The C entry of the slot, from now on running the function.
void* callback_slot_entry(uint32_t slot, const Value& function);
// The function the slot runs, and putting back one it ran before.
Value callback_slot_function(uint32_t slot);
void restore_callback_slot(uint32_t slot, const Value& function);
// A callback field set to the function: a new slot for the callback's spec.
void* field_callback_entry(const Value& function, const Value& callback_spec);

// A call into C. Callbacks run only on the interpreter thread while one
// lasts; a halt or quit that a callback met is raised again when it ends.
void begin_c_call();
void end_c_call();
void note_interpreter_thread();
