#include "runtime/series_edit.h"

#include "runtime/errors.h"

// Stand-ins until the search and edit workers land.
Value* series_find(Value*, int) { raise_error(ERR_CANNOT_USE); }
Value* series_insert(Value*, int) { raise_error(ERR_CANNOT_USE); }
Value* series_trim(Value*) { raise_error(ERR_CANNOT_USE); }
Value* series_sort(Value*) { raise_error(ERR_CANNOT_USE); }
