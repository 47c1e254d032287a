#include "host/ffi/ffi_natives.h"

#include "host/ffi/callbacks.h"
#include "host/ffi/library_table.h"
#include "host/ffi/routines.h"
#include "runtime/eval.h"
#include "runtime/ffi_hooks.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"

namespace {

// free value [library! struct!]: a library is unloaded, a structure kept by
// its spec's save option is let go; the collection then releases what nothing holds.
Value* native_free(Value* args, Cursor&) {
    const Value v = args[0];
    if (v.type == T_LIBRARY) {
        free_library(library_slot(v));
    } else {
        for (uint32_t i = 0; i < struct_list->tail;) {
            const Value* kept = block_at(struct_list, i);
            if (struct_values_id(*kept) == struct_values_id(v)) {
                remove_series(struct_list, i, 1);
            } else {
                i++;
            }
        }
    }
    recycle_all_memory();
    return unset_value;
}

const NativeEntry ffi_natives[] = {{"free", native_free}};

}  // namespace

void provide_ffi_natives() {
    provide_natives(ffi_natives);
    ffi_hooks = FfiHooks{open_library, library_is_open, make_routine, field_callback_entry};
    routine_hook = call_routine;
    note_interpreter_thread();
}
