// What the system knows of a file without opening it: query (kind, size,
// date) and the file modes of get-modes and set-modes.
#pragma once
#include <string>

#include "runtime/value.h"

// Fills status, size and date of a file or directory port; a path that
// cannot be looked at leaves the fields as they were.
void file_query(const Value& port);
void file_get_modes(const Value& port, const Value& pairs);
void file_set_modes(const Value& port, const Value& pairs);
// A file time as a date! (local time), in whole seconds: a file just written
// must never be newer than `now`, and listings show no fraction.
void set_file_date(Value& out, int64_t seconds);
