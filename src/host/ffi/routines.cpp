// A routine's call record is a byte series that lives as long as the
// routine: the entry, the C type of each argument and the prepared call.
#include "host/ffi/routines.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/ffi/callbacks.h"
#include "host/ffi/library_table.h"
#include "host/ports/port.h"
#include "platform/dynlib.h"
#include "platform/ffi.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/types/c_layout.h"
#include "runtime/types/struct.h"

namespace {

struct RoutineCall {
    void* entry;
    uint32_t arg_count;        // values taken from the cursor
    uint32_t prepared_offset;  // of the prepared call, from the record's start
    int32_t first_slot;        // of the routine's callbacks, -1 when it has none
    uint32_t callback_count;
    int32_t result_length;     // a char-array result's declared length
    CType result;
    // the arg_count argument codes follow
};

constexpr uint32_t ARGS_ON_STACK = 16;

// Puts back the functions that the routine's slots ran before this call,
// however the call ends, so a callback calling the same routine leaves the
// outer call's functions in place.
struct SlotRestore {
    const RoutineCall* call;
    Value* outer;  // on the argument stack, so the collector keeps them
    ~SlotRestore() {
        for (uint32_t k = 0; k < call->callback_count; k++)
            restore_callback_slot(static_cast<uint32_t>(call->first_slot) + k, outer[k]);
    }
};

const CType* codes_of(const RoutineCall* call) { return reinterpret_cast<const CType*>(call + 1); }

void* prepared_of(const RoutineCall* call) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(call)) + call->prepared_offset;
}

// An int goes sign-extended to the whole register, so a callee taking a C long gets it whole.
FfiKind argument_kind(CType code) {
    switch (code) {
    case C_CHAR: return FFI_SINT8;
    case C_SHORT: return FFI_SINT16;
    case C_INT: return FFI_SINT64;
    case C_FLOAT: return FFI_FLOAT;
    case C_DOUBLE: return FFI_DOUBLE;
    default: return FFI_POINTER;
    }
}

FfiKind result_kind(CType code) {
    switch (code) {
    case C_NONE: return FFI_VOID;
    case C_INT: return FFI_SINT32;
    default: return argument_kind(code);
    }
}

Value text_value(const char* text) {
    Value v;
    set_series(v, T_STRING, series_id(make_cstr(text)));
    return v;
}

Value spec_block_of(const Value& structure) {
    Value spec;
    set_series(spec, T_BLOCK, struct_spec_id(structure));
    return spec;
}

const Value& spec_structure(const Value& routine) { return *block_at(series_at(routine_record_id(routine)), 1); }

// The check failed: 304 names the argument's type block.
[[noreturn]] void raise_argument_error(const Value& routine, uint32_t i, const Value& v) {
    CLayout layout;
    layout_spec(spec_block_of(spec_structure(routine)), layout);
    check_c_argument(layout.fields[i].code, v, layout.fields[i].type_block);
    raise_invalid_arg(v);
}

// The C value of argument i, in its 8-byte slot; false for a char-array, which is checked and not passed.
bool put_argument(const Value& routine, const RoutineCall* call, uint32_t i, const Value& v, uint32_t& callbacks,
                  uint64_t& slot) {
    const CType code = codes_of(call)[i];
    if (!c_argument_fits(code, v)) raise_argument_error(routine, i, v);
    slot = 0;
    const void* p = nullptr;
    switch (code) {
    case C_CHAR:
    case C_SHORT:
    case C_FLOAT:
    case C_DOUBLE: write_c_number(code, v, &slot); return true;
    case C_INT: {
        const int64_t n = c_int_of(v);
        std::memcpy(&slot, &n, sizeof n);
        return true;
    }
    case C_CHAR_ARRAY: return false;
    case C_CALLBACK: {
        const uint32_t n = static_cast<uint32_t>(call->first_slot) + callbacks++;
        if (v.type != T_NONE) p = callback_slot_entry(n, v);
        break;
    }
    case C_STRUCT_PTR:
        if (v.type != T_NONE) p = struct_data(v);
        break;
    default:
        if (v.type != T_NONE) p = c_text_address(v);
        break;
    }
    std::memcpy(&slot, &p, sizeof p);
    return true;
}

Value result_value_of(const Value& routine, const RoutineCall* call, const uint64_t* result) {
    Value v;
    if (call->result == C_NONE) {
        set_unset(v);
        return v;
    }
    if (read_c_value(call->result, call->result_length, result, CSigns{false, false}, v)) return v;
    set_none(v);
    void* p;
    std::memcpy(&p, result, sizeof p);
    if (call->result != C_STRUCT_PTR || !p) return v;
    CLayout layout;
    layout_spec(spec_block_of(spec_structure(routine)), layout);
    return struct_over(layout.result.nested, p);
}

}  // namespace

Value make_routine(const Value& spec, const Value& library, const Value& name) {
    if (library.type != T_LIBRARY) raise_invalid_arg(library);
    if (!library_is_open(library_slot(library))) raise_error_args(ERR_NOT_OPEN, text_value("Required"), text_value("library"));
    if (spec.type != T_BLOCK) raise_invalid_arg(spec);
    const uint32_t depth = protect_depth();
    const Value structure = *make_struct(spec, *none_value);
    save_value(structure);
    if (name.type != T_STRING) raise_invalid_arg(name);
    const Series* text = series_of(name);
    const uint32_t start = index_of(name) < text->tail ? index_of(name) : text->tail;
    const std::string entry_name(reinterpret_cast<const char*>(bytes_at(text, start)), text->tail - start);
    void* entry = dynlib_symbol(library_handle(library_slot(library)), entry_name.c_str());
    if (!entry) raise_error_arg(ERR_CANNOT_OPEN, name);

    CLayout layout;
    layout_spec(spec_block_of(structure), layout);
    const int32_t first_slot = assign_callbacks(layout);
    const auto n = static_cast<uint32_t>(layout.fields.size());
    std::vector<FfiKind> kinds;
    for (const CField& f : layout.fields)
        if (f.code != C_CHAR_ARRAY) kinds.push_back(argument_kind(f.code));
    const CType result = layout.has_result ? layout.result.code : C_NONE;

    GcHold hold;
    const uint64_t offset = (sizeof(RoutineCall) + n + 15) / 16 * 16;
    const uint64_t bytes = offset + ffi_call_size(static_cast<uint32_t>(kinds.size()));
    if (bytes > INT32_MAX) raise_error(ERR_NO_MEMORY);
    Series* record = make_series(static_cast<uint32_t>(bytes), 1);
    std::memset(record->data, 0, bytes);
    record->tail = static_cast<uint32_t>(bytes);
    auto* call = reinterpret_cast<RoutineCall*>(record->data);
    uint32_t callback_count = 0;
    for (const CField& f : layout.fields) callback_count += f.code == C_CALLBACK;
    *call = RoutineCall{entry, n, static_cast<uint32_t>(offset), first_slot, callback_count,
                        layout.has_result ? layout.result.length : -1, result};
    for (uint32_t i = 0; i < n; i++) reinterpret_cast<CType*>(call + 1)[i] = layout.fields[i].code;
    if (!ffi_prepare_call(prepared_of(call), result_kind(result), kinds.data(), static_cast<uint32_t>(kinds.size())))
        raise_invalid_arg(spec);

    Series* block = make_series(3, sizeof(Value));
    set_integer(*block_at(block, 0), first_slot);
    *block_at(block, 1) = structure;
    block->tail = 2;
    set_end(*block_at(block, 2));
    Value routine;
    set_cell(routine, T_ROUTINE, series_id(record), series_id(block), library_slot(library));
    restore_protect_depth(depth);
    return routine;
}

Value* call_routine(const Value& routine, Cursor& cursor) {
    const Value r = routine;
    if (!library_is_open(routine_library(r))) raise_error(ERR_NOT_OPEN_LIB);
    const auto* call = reinterpret_cast<const RoutineCall*>(series_at(routine_call_id(r))->data);
    const uint32_t n = call->arg_count;
    const uint32_t depth = arg_depth();
    // The routine and its arguments stay on the argument stack, so the memory handed to C lives through the call.
    Value* args = push_arg_cells(n + 1);
    args[0] = r;
    for (uint32_t i = 1; i <= n; i++) {
        args[i] = *eval_next(cursor);
        if (is_throw_value(args[i])) {
            *result_value = args[i];
            restore_arg_depth(depth);
            return result_value;
        }
    }
    const SlotRestore restore{call, push_arg_cells(call->callback_count)};
    for (uint32_t k = 0; k < call->callback_count; k++)
        restore.outer[k] = callback_slot_function(static_cast<uint32_t>(call->first_slot) + k);
    uint64_t slots_on_stack[ARGS_ON_STACK];
    void* pointers_on_stack[ARGS_ON_STACK];
    std::vector<uint64_t> more_slots(n > ARGS_ON_STACK ? n : 0);
    std::vector<void*> more_pointers(n > ARGS_ON_STACK ? n : 0);
    uint64_t* slots = n > ARGS_ON_STACK ? more_slots.data() : slots_on_stack;
    void** pointers = n > ARGS_ON_STACK ? more_pointers.data() : pointers_on_stack;
    uint32_t passed = 0, callbacks = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!put_argument(r, call, i, args[i + 1], callbacks, slots[passed])) continue;
        pointers[passed] = &slots[passed];
        passed++;
    }
    uint64_t result[2] = {0, 0};
    begin_c_call();
    ffi_invoke(prepared_of(call), call->entry, result, pointers);
    end_c_call();
    const Value out = result_value_of(r, call, result);
    restore_arg_depth(depth);
    return answer_value(out);
}
