// The boot makers of section 1: `action` numbers the action specs in order,
// `infix` makes an operator from an action.
#pragma once
#include "runtime/dispatch.h"

Value* native_action(Value* args, Cursor& cursor);  // action spec [block!]
Value* native_infix(Value* args, Cursor& cursor);   // infix name [string!] action [word!]

// Defines the two makers as global natives; the action count starts again at 1.
void define_boot_makers();
