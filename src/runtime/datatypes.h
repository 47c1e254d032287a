// The type system: datatype values and the pseudo-type ranges, the names of
// datatypes and actions, and the error routines every dispatcher ends in.
#pragma once
#include <cstdint>

#include "boot_index.h"
#include "runtime/dispatch.h"

// The names of the 54 datatypes without their "!", in type-number order.
extern const char* const datatype_name_table[T_MAX];

// A pseudo-type is a range of type numbers, not a set.
struct TypeRange {
    uint8_t low, high;
};
extern const TypeRange typeset_ranges[T_ANY_BLOCK - T_ANY_TYPE + 1];

// Makes `v` the datatype! value of type `n`, with the range of a pseudo-type.
void set_datatype_value(Value& v, uint8_t n);
// Whether a value of type `type` belongs to the datatype `n` (or lies in its
// range). Inline: the type tests and argument checks ask it at every call.
inline bool type_matches(uint8_t type, uint8_t n) {
    if (!is_pseudo_type(n)) return type == n;
    const TypeRange& r = typeset_ranges[n - T_ANY_TYPE];
    return type >= r.low && type <= r.high;
}
// The datatypes a type block of datatype! values admits, one bit per datatype.
uint64_t typeset_of(const Value& types);
inline bool typeset_has(uint64_t typeset, uint8_t type) { return type < 64 && (typeset >> type & 1); }
// The types an argument takes at once, kept with its function's frame: those
// of its type block, or any value but unset without one. End and error! (a
// break or a return among them) always take the full test.
constexpr uint64_t ANY_ARG_TYPES = ((uint64_t{1} << T_MAX) - 1) & ~(uint64_t{1} << T_END | uint64_t{1} << T_UNSET);
constexpr uint64_t accepted_types(uint64_t typeset) {
    return typeset & ~(uint64_t{1} << T_END | uint64_t{1} << T_ERROR);
}

// Action n's name symbol for n = 1..64, port command n's for 65..76 (0 = not yet known).
constexpr int ACTION_NAME_COUNT = 77;
extern uint32_t action_name_table[ACTION_NAME_COUNT];
// The symbol of each datatype word (0 until the datatype words are made).
extern uint32_t datatype_symbols[T_MAX];
// Interns the 54 datatype words ("integer!" ...) into datatype_symbols.
void intern_datatype_words();

// 312 naming the action and the datatype; 323 naming the action alone for ports.
[[noreturn]] void raise_cannot_use(uint8_t type, int action);
// Error `code` naming the datatype words of type1 and, unless 0, type2.
[[noreturn]] void raise_type_words_error(int code, uint8_t type1, uint8_t type2);

Value* default_type_dispatch(Value* args, int action);

// Boot: the datatype words (global words 0..53) and tests, the operator words,
// the natives `action` and `infix`, then the action specs run; the action names,
// the boot words (a block, or null), `datatypes` and `base_object`.
void init_datatypes(const Value* action_specs, const Value* boot_words);
Value* action_maker(Value* args, Cursor& cursor);  // action spec [block!]
Value* infix_maker(Value* args, Cursor& cursor);   // infix name [string!] 'word [word!]

extern uint32_t boot_word_symbols[BOOT_WORD_COUNT];  // 0 for the dividing set-words
extern FrameId base_object;                          // the default parent of make object!
Value* datatype_type_dispatch(Value* args, int action);
Value* object_type_dispatch(Value* args, int action);
Value* event_type_dispatch(Value* args, int action);
Value* library_type_dispatch(Value* args, int action);
Value* routine_type_dispatch(Value* args, int action);
// make routine! spec library name: the library and the name taken from the cursor.
Value* make_routine_from(Value* args, Cursor& cursor);
int compare_events(const Value& a, const Value& b);  // payload words 1, 2, 3 in turn
// The window face of an event's window slot, or null; the graphical system fills it in.
extern const Value* (*event_window_face_hook)(uint32_t slot);
