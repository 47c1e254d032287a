// Refinements of open, read and write turned into port-state flags and
// fields, and the modes of get-modes and set-modes that the dispatcher
// answers itself before the device sees the rest.
#pragma once
#include "runtime/value.h"

struct DeviceEntry;

// Columns of the refinement table: the natives whose frames it reads.
enum RefinementColumn : int { COLUMN_OPEN = 0, COLUMN_READ = 1, COLUMN_WRITE = 2 };
// Sets the flags and fields of the refinements given in a native's frame;
// 334 for two that conflict (also with flags already set), 305 for a bad
// /mode or /allow word.
void apply_open_refinements(const Value& port, Value* frame, RefinementColumn column);

// The dispatcher's get-modes and set-modes: frame cell 1 holds the modes.
Value* port_get_modes(Value* frame, const Value& port, const DeviceEntry* device);
Value* port_set_modes(Value* frame, const Value& port, const DeviceEntry* device);
