/*
 * Lets C code call interpreter functions through a fixed table of slots, each with its own C entry
 * point. A slot is taken once for a callback spec, which fixes its argument and result types; the
 * function behind it can be changed for each call. When C calls the entry, run_callback converts
 * the arguments, applies the function and writes the answer back in C form. Routines must be
 * bracketed by begin_c_call and end_c_call, because callbacks run only in between and a pending
 * halt or quit is thrown again at the end.
 */
#include "host/ffi/callbacks.h"

#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "platform/ffi.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"
#include "runtime/types/struct.h"

namespace {

constexpr uint32_t TEXT_TOO_MANY_CALLBACKS = 33;
constexpr uint32_t CELLS_PER_SLOT = 3;  // the function, the callback's spec, the last result
constexpr uint32_t ARGS_ON_STACK = 16;

struct CallbackSlot {
    void* entry;
    CType result;  // C_NONE: the callback answers nothing
    std::vector<CField> args;
};

CallbackSlot slots[CALLBACK_SLOTS];
uint32_t slots_taken;
Value* slot_cells_root;

std::thread::id interpreter_thread;
uint32_t c_call_depth;
std::exception_ptr deferred_exit;  // a halt or quit met by a callback

// Slot 2, for example, owns cells 6, 7 and 8 of the rooted block.
Value* slot_cells(uint32_t slot) { return block_at(series_of(*slot_cells_root), slot * CELLS_PER_SLOT); }

FfiKind kind_of(CType code) {
    switch (code) {
    case C_NONE: return FFI_VOID;
    case C_CHAR: return FFI_SINT8;
    case C_SHORT: return FFI_SINT16;
    case C_INT: return FFI_SINT32;
    case C_FLOAT: return FFI_FLOAT;
    case C_DOUBLE: return FFI_DOUBLE;
    // Whatever is not a plain number travels as a pointer, struct pointers included.
    default: return FFI_POINTER;
    }
}

bool is_return_word(const Value& v) {
    return v.type == T_SET_WORD &&
           canonical_symbol(word_symbol(v)) == canonical_symbol(boot_word_symbols[BW_RETURN]);
}

// A callback's spec: its argument types (type words or type blocks; a name
// before a type block is passed over) and return: with a type block.
void parse_callback_spec(const Value& spec, CallbackSlot& slot) {
    slot.args.clear();
    slot.result = C_NONE;
    if (spec.type != T_BLOCK) return;
    const Series* s = series_of(spec);
    for (uint32_t i = index_of(spec); i < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (v.type == T_STRING) continue;
        const bool typed_next = i + 1 < s->tail && block_at(s, i + 1)->type == T_BLOCK;
        CField field{};
        if (is_return_word(v)) {
            if (!typed_next) raise_invalid_arg(v);
            c_type_of(*block_at(s, ++i), field);
            slot.result = field.code;
            continue;
        }
        // In [count [int]] the word is no type itself, so the index moves on to the block; a word
        // that is a type is used as it stands.
        if (v.type == T_WORD && typed_next && c_code_of(v) == C_NONE) i++;
        if (v.type != T_WORD && v.type != T_BLOCK) raise_invalid_arg(v);
        c_type_of(*block_at(s, i), field);
        slot.args.push_back(field);
    }
}

Value argument_value(const CField& f, const void* at) {
    Value v;
    // Types that read_c_value does not take are treated as pointers from here on, and a null
    // pointer becomes none.
    if (read_c_value(f.code, f.length, at, CSigns{false, true}, v)) return v;
    void* p;
    std::memcpy(&p, at, sizeof p);
    set_none(v);
    if (!p) return v;
    if (f.code == C_STRUCT_PTR) return struct_copy_of(f.nested, p);
    // An integer! cannot hold an address: a C function handed over shows its low 32 bits.
    set_integer(v, static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)));
    return v;
}

void write_result(CType code, const Value& r, void* result) {
    switch (code) {
    case C_NONE: break;
    case C_CHAR:
    case C_SHORT:
    case C_INT: {
        // A result of the wrong type becomes 0, not an error. All eight bytes are written, the
        // same size run_callback clears.
        const int64_t n = r.type == T_INTEGER ? as_integer(r) : 0;
        std::memcpy(result, &n, sizeof n);
        break;
    }
    case C_FLOAT: {
        const float x = r.type == T_DECIMAL ? c_float_of(as_decimal(r)) : 0.0f;
        std::memcpy(result, &x, sizeof x);
        break;
    }
    case C_DOUBLE: {
        const double x = r.type == T_DECIMAL ? as_decimal(r) : 0.0;
        std::memcpy(result, &x, sizeof x);
        break;
    }
    default: {
        const void* p = is_string_type(r.type) ? c_text_address(r) : nullptr;
        std::memcpy(result, &p, sizeof p);
        break;
    }
    }
}

bool callbacks_may_run() {
    // Once a halt or quit is pending, further callbacks from the same routine are refused, so no
    // more script code runs before it is delivered.
    return c_call_depth > 0 && !deferred_exit && std::this_thread::get_id() == interpreter_thread;
}

// The slot's C entry comes here. No exception may cross the C frames
// between the routine and this callback: an error becomes the callback's
// answer, a halt or quit waits for the routine to return.
void run_callback(void* result, void** c_args, void* user) {
    const auto n = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
    const CallbackSlot& slot = slots[n];
    // Cleared first, so a refused callback answers zero or a null pointer.
    std::memset(result, 0, sizeof(int64_t));
    if (!callbacks_may_run()) return;
    Value* cells = slot_cells(n);
    const CatchState saved = CatchState::save();
    try {
        const auto count = static_cast<uint32_t>(slot.args.size());
        Value* values = push_arg_cells(count);
        const Value* on_stack[ARGS_ON_STACK];
        // The vector stays empty for up to 16 arguments, which then use the array on the stack.
        std::vector<const Value*> more(count > ARGS_ON_STACK ? count : 0);
        const Value** pointers = count > ARGS_ON_STACK ? more.data() : on_stack;
        for (uint32_t i = 0; i < count; i++) {
            values[i] = argument_value(slot.args[i], c_args[i]);
            pointers[i] = &values[i];
        }
        // The answer goes into a rooted cell rather than a local, so a string whose address is
        // handed to C stays referenced after this function returns.
        cells[2] = *apply_function(cells[0], pointers, count);
    } catch (const ScriptError& e) {
        cells[2] = e.error;
    } catch (...) {
        deferred_exit = std::current_exception();
        set_none(cells[2]);
    }
    // Reached on success and after either catch, so the interpreter state saved at entry is put
    // back in every case.
    saved.restore();
    write_result(slot.result, cells[2], result);
}

uint32_t take_slot(const Value& callback_spec) {
    if (slots_taken == CALLBACK_SLOTS) {
        Value name;
        set_series(name, T_STRING, series_id(make_cstr("Routine")));
        raise_error_args(ERR_BAD_BAD, name, *boot_text_value(TEXT_TOO_MANY_CALLBACKS));
    }
    if (!slot_cells_root) {
        // One cell more than the slots need, for the end marker that closes the block.
        Series* cells = make_series(CALLBACK_SLOTS * CELLS_PER_SLOT + 1, sizeof(Value));
        for (uint32_t i = 0; i < CALLBACK_SLOTS * CELLS_PER_SLOT; i++) set_none(*block_at(cells, i));
        cells->tail = CALLBACK_SLOTS * CELLS_PER_SLOT;
        set_end(*block_at(cells, cells->tail));
        slot_cells_root = alloc_root_value();
        set_series(*slot_cells_root, T_BLOCK, series_id(cells));
    }
    const uint32_t n = slots_taken;
    CallbackSlot& slot = slots[n];
    Value spec;
    set_none(spec);
    if (callback_spec.type == T_BLOCK)
        set_series(spec, T_BLOCK, series_id(copy_block(series_of(callback_spec), index_of(callback_spec), 0, true)));
    // The slot keeps its own copy of the spec in a rooted cell, for as long as the slot exists;
    // slots are not given back.
    slot_cells(n)[1] = spec;
    parse_callback_spec(spec, slot);
    std::vector<FfiKind> kinds;
    for (const CField& f : slot.args) kinds.push_back(kind_of(f.code));
    // The slot number itself is passed as the user pointer, and run_callback casts it back to find
    // the slot.
    slot.entry = ffi_make_closure(kind_of(slot.result), kinds.data(), static_cast<uint32_t>(kinds.size()),
                                  run_callback, reinterpret_cast<void*>(uintptr_t{n}));
    if (!slot.entry) raise_error(ERR_NO_MEMORY);
    // Counted only after everything has succeeded, so a bad spec or a failed closure leaves the
    // slot number for the next attempt.
    slots_taken++;
    return n;
}

}  // namespace

// Slots are handed out in sequence, so the first number is enough: with 5 taken and three callback
// fields, they get 5, 6 and 7 and the result is 5. Without callback fields it is -1.
int32_t assign_callbacks(const CLayout& layout) {
    int32_t first = -1;
    for (const CField& f : layout.fields) {
        if (f.code != C_CALLBACK) continue;
        const auto n = static_cast<int32_t>(take_slot(f.nested));
        if (first < 0) first = n;
    }
    return first;
}

// Changes the function behind an existing entry. The one before can be read with
// callback_slot_function and put back with restore_callback_slot, so a nested use of the slot need
// not disturb the outer one.
void* callback_slot_entry(uint32_t slot, const Value& function) {
    slot_cells(slot)[0] = function;
    return slots[slot].entry;
}

Value callback_slot_function(uint32_t slot) { return slot_cells(slot)[0]; }

void restore_callback_slot(uint32_t slot, const Value& function) { slot_cells(slot)[0] = function; }

// Takes a new slot on every call, even for a function seen before, and so counts towards the
// CALLBACK_SLOTS limit.
void* field_callback_entry(const Value& function, const Value& callback_spec) {
    return callback_slot_entry(take_slot(callback_spec), function);
}

void begin_c_call() { c_call_depth++; }

void end_c_call() {
    c_call_depth--;
    if (!deferred_exit) return;
    const std::exception_ptr e = deferred_exit;
    // Cleared before throwing, or callbacks would stay refused. If this routine was itself called
    // from a callback, the outer run_callback catches the exception and defers it again until the
    // outer routine ends.
    deferred_exit = nullptr;
    std::rethrow_exception(e);
}

// Must be called on the interpreter's own thread; until then the stored id matches no thread and
// callbacks answer zero.
void note_interpreter_thread() { interpreter_thread = std::this_thread::get_id(); }
