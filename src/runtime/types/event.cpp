// event!: the read-only record of one user-interface event, as the window
// procedure fills it; its fields are read by pick, the ordinals and paths.
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numbers.h"
#include "runtime/symbols.h"

namespace {

// Answers reads of an event record by mapping a pick number, an ordinal or a path word to a field
// number from 1 to 8, which event_field turns into a value. Answers are written to shared result
// cells, so the next action may overwrite them. Equality compares the three data words of two
// records, make gives a zeroed record, and setting a field through a path is an error.
constexpr uint32_t EVENT_TYPE_COUNT = 18;
// Must stay the position of "key" in the table below.
constexpr uint8_t KEY_EVENT = 5;
constexpr uint32_t FIELD_COUNT = 8;
constexpr uint32_t FACE_WORDS = 215;  // a key word number k names boot word 215 + k

// Indexed by the type number of the record, so the order is fixed.
const char* const event_type_names[EVENT_TYPE_COUNT] = {
    "down", "alt-down", "up", "alt-up", "move", "key", "scroll-line", "scroll-page", "time",
    "close", "resize", "offset", "active", "inactive", "show", "hide", "minimize", "maximize"};

// The boot words of the path selectors, field by field.
constexpr uint32_t field_words[FIELD_COUNT] = {235, 246, 237, 236, 238, 239, 240, 253};

Value* word_result(uint32_t symbol) {
    set_unbound_word(*result_value, T_WORD, symbol);
    return result_value;
}

Value* logic_result(bool b) { return b ? true_value : false_value; }

Value* key_field(const Value& e) {
    // Other kinds of event have no key and answer none; a key event gives a word when it carries a
    // key word number, otherwise a char!.
    if (event_type(e) != KEY_EVENT) return none_value;
    if (event_key_word(e) == 0) {
        set_char(*char_result, event_key_char(e));
        return char_result;
    }
    const uint32_t n = FACE_WORDS + event_key_word(e);
    // The bound is tested before the table is read, and an entry of 0 has no word to give.
    if (n >= BOOT_WORD_COUNT || boot_word_symbols[n] == 0) return none_value;
    return word_result(boot_word_symbols[n]);
}

// Field 1..8; none for any other number.
Value* event_field(const Value& e, int64_t n) {
    switch (n) {
    case 1:
        // Keeps an unknown type number from reading past the name table.
        if (event_type(e) >= EVENT_TYPE_COUNT) return none_value;
        return word_result(intern_symbol(event_type_names[event_type(e)]));
    case 2: return key_field(e);
    case 3:
        set_pair(*result_value, event_x(e), event_y(e));
        return result_value;
    case 4:
        set_integer(*integer_result, static_cast<int32_t>(event_time(e)));
        return integer_result;
    case 5: return logic_result(e.flags & EVENT_SHIFT);
    case 6: return logic_result(e.flags & EVENT_CONTROL);
    case 7: {
        // The hook is null until one is installed, and it may itself find no face; both cases
        // answer none.
        const Value* face = event_window_face_hook ? event_window_face_hook(event_window(e)) : nullptr;
        return face ? answer_value(*face) : none_value;
    }
    case 8: return logic_result(e.flags & EVENT_DOUBLE_CLICK);
    default: return none_value;
    }
}

int64_t pick_index(const Value& index) {
    switch (index.type) {
    case T_INTEGER: return as_integer(index);
    case T_DECIMAL: {
        const double d = as_decimal(index);
        // 2.9 picks field 2. NaN and numbers outside 32 bits become 0, which is no field and so
        // gives none.
        return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int64_t>(d) : 0;
    }
    case T_LOGIC: return as_logic(index) ? 1 : 2;
    default: return 0;
    }
}

Value* path_field(Value* args) {
    const Value& selector = args[1];
    // A value in args[2] means the path is being set, which is refused for any selector.
    if (args[2].type != T_UNSET) raise_error_arg(ERR_INVALID_PATH, selector);
    if (selector.type == T_INTEGER) return event_field(args[0], as_integer(selector));
    if (selector.type == T_WORD) {
        const uint32_t symbol = canonical_symbol(word_symbol(selector));
        // Entry i stands for field i + 1, so field_words must keep the order of the cases in
        // event_field.
        for (uint32_t i = 0; i < FIELD_COUNT; i++)
            if (boot_word_symbols[field_words[i]] && canonical_symbol(boot_word_symbols[field_words[i]]) == symbol)
                return event_field(args[0], i + 1);
    }
    raise_error_arg(ERR_INVALID_PATH, selector);
}

}  // namespace

const Value* (*event_window_face_hook)(uint32_t slot) = nullptr;

int compare_events(const Value& a, const Value& b) {
    if (a.w1 != b.w1) return a.w1 < b.w1 ? -1 : 1;
    if (a.w2 != b.w2) return a.w2 < b.w2 ? -1 : 1;
    if (a.w3 != b.w3) return a.w3 < b.w3 ? -1 : 1;
    return 0;
}

Value* event_type_dispatch(Value* args, int action) {
    switch (action) {
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
        // The type is tested first, so that the words of another datatype are not compared as an
        // event.
        return logic_result(args[1].type == T_EVENT && compare_events(args[0], args[1]) == 0);
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL:
        return logic_result(!(args[1].type == T_EVENT && compare_events(args[0], args[1]) == 0));
    case A_PICK: return event_field(args[0], pick_index(args[1]));
    case A_FIRST:
    case A_SECOND:
    case A_THIRD:
    case A_FOURTH:
    case A_FIFTH:
    case A_SIXTH:
    // The ordinals end at the seventh; field 8 is reached by pick or a path.
    case A_SEVENTH: return event_field(args[0], action - A_FIRST + 1);
    case A_PATH: return path_field(args);
    case A_MAKE:
        // The argument of make is not read. Type 0 makes the new event a "down".
        set_event(*result_value, 0, 0, 0, 0, 0, 0, 0, 0);
        return result_value;
    default: raise_cannot_use(T_EVENT, action);
    }
}
