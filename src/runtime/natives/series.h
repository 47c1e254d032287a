// Natives of the series family and their workers.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

// The series at its smallest (or largest) unit, looking at every k-th unit
// from the index (k below 1 counts as 1); the first of equal extremes wins.
// Answers v moved there, or none for an empty part.
Value* series_min_max(Value& v, int32_t k, bool maximum, bool is_case);

Value* native_minimum_of(Value* args, Cursor& cursor);  // series /skip size /case
Value* native_maximum_of(Value* args, Cursor& cursor);
// target search length replace case: every occurrence replaced in one pass,
// the series moved once (replace/all by a plain value).
Value* native_replace_every(Value* args, Cursor& cursor);
