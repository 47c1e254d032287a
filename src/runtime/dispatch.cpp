/*
 * Routes an action to the code for a value's datatype through a table indexed by type number, and
 * keeps the list of native functions that native values refer to by index. The table must be
 * filled at boot before the first action is dispatched, since its entries are null until then.
 */
#include "runtime/dispatch.h"

#include <vector>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/numbers.h"
#include "runtime/series_types.h"
#include "runtime/types/date_time.h"
#include "runtime/types/pair_tuple.h"
#include "runtime/types/struct.h"

TypeDispatch datatype_action_table[T_MAX];

void init_datatype_table() {
    // The default goes in first, so a type number that gets no entry below still has a callable
    // dispatcher; running this loop later would wipe the specific entries.
    for (TypeDispatch& d : datatype_action_table) d = default_type_dispatch;
    // One line per datatype dispatcher, in datatype order.
    datatype_action_table[T_ERROR] = error_type_dispatch;
    datatype_action_table[T_DATATYPE] = datatype_type_dispatch;
    datatype_action_table[T_NATIVE] = function_type_dispatch;
    datatype_action_table[T_ACTION] = function_type_dispatch;
    datatype_action_table[T_OP] = function_type_dispatch;
    datatype_action_table[T_FUNCTION] = function_type_dispatch;
    datatype_action_table[T_ROUTINE] = routine_type_dispatch;
    datatype_action_table[T_OBJECT] = object_type_dispatch;
    datatype_action_table[T_STRUCT] = struct_type_dispatch;
    datatype_action_table[T_LIBRARY] = library_type_dispatch;
    // Covers every type number from T_SYMBOL to T_REFINEMENT, so a datatype numbered inside such a
    // range takes its dispatcher unless a later line replaces it.
    for (int t = T_SYMBOL; t <= T_REFINEMENT; t++) datatype_action_table[t] = word_type_dispatch;
    datatype_action_table[T_NONE] = none_type_dispatch;
    datatype_action_table[T_LOGIC] = logic_type_dispatch;
    datatype_action_table[T_INTEGER] = integer_type_dispatch;
    datatype_action_table[T_DECIMAL] = decimal_type_dispatch;
    datatype_action_table[T_MONEY] = money_type_dispatch;
    datatype_action_table[T_TIME] = time_type_dispatch;
    datatype_action_table[T_DATE] = date_type_dispatch;
    datatype_action_table[T_CHAR] = char_type_dispatch;
    datatype_action_table[T_PAIR] = pair_type_dispatch;
    datatype_action_table[T_EVENT] = event_type_dispatch;
    datatype_action_table[T_TUPLE] = tuple_type_dispatch;
    datatype_action_table[T_BITSET] = bitset_type_dispatch;
    for (int t = T_STRING; t <= T_TAG; t++) datatype_action_table[t] = series_type_dispatch;
    datatype_action_table[T_IMAGE] = image_type_dispatch;
    for (int t = T_BLOCK; t <= T_LIT_PATH; t++) datatype_action_table[t] = series_type_dispatch;
    datatype_action_table[T_HASH] = hash_type_dispatch;
    datatype_action_table[T_LIST] = list_type_dispatch;
}

// The type byte is used as an index without a check, so args[0] must hold a valid value with a
// type below T_MAX.
Value* dispatch_action(Value* args, int action) { return datatype_action_table[args[0].type](args, action); }

// The index is the function's position in the list. As the list starts with a null entry, the
// first function registered gets 1. Entries are only appended here, so indexes already handed out
// keep their meaning.
uint32_t register_native(NativeFunc fn) {
    native_functions.push_back(fn);
    return static_cast<uint32_t>(native_functions.size() - 1);
}

std::vector<NativeFunc> native_functions{nullptr};  // index 0 means none
