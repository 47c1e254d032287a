// Searching, inserting, changing, trimming and sorting of series: the workers
// behind the find, select, insert, change, trim and sort actions, shared by
// every series dispatcher. args are the action's frame cells.
#pragma once
#include "runtime/dispatch.h"

Value* series_find(Value* args, int action);    // A_FIND, A_SELECT
Value* series_insert(Value* args, int action);  // A_INSERT, A_CHANGE
Value* series_trim(Value* args);
Value* series_sort(Value* args);
