// routine!: making a routine from a library's entry and its C spec, and the
// call marshaller the evaluator runs for it.
#pragma once
#include "runtime/dispatch.h"

// 305 for a spec, library or name of the wrong kind, 501 for a freed
// library, 500 for an entry the library lacks, 329 past the last callback slot.
Value make_routine(const Value& spec, const Value& library, const Value& name);
// Takes the arguments from the cursor, calls the entry, answers its result.
Value* call_routine(const Value& routine, Cursor& cursor);
