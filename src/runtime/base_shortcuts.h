// Native stand-ins for base functions that everyday scripts call in loops
// (`append`, `join`): a stand-in takes a call's place while the function,
// its body and every global word its body reaches are as the boot made them,
// and leaves what the body would leave: the result, the frames' values, the
// counts of stats/evals and the evaluator's position.
#pragma once
#include <cstdint>

#include "runtime/call_args.h"

// A frame's stand-in, in its flags (0: none; room for seven). Such a frame
// is never described as plain, so that every call of it reaches run_function.
constexpr uint32_t SHORTCUT_SHIFT = 24;
constexpr uint32_t SHORTCUT_MASK = 7u << SHORTCUT_SHIFT;
enum ShortcutId : uint32_t { NO_SHORTCUT, APPEND, JOIN, REPLACE, INPUT, SHORTCUT_COUNT };

// Whether a call of a frame with these flags tries single_arguments first:
// join's, replace's that name refinements and input's that do not, whose
// arguments are most often single values (append's most often are not,
// and pay nothing).
inline bool tries_single_arguments(uint32_t d, const Cursor* refinements) {
    const uint32_t ids = refinements ? 1u << JOIN | 1u << REPLACE : 1u << JOIN | 1u << INPUT;
    return (ids >> ((d & SHORTCUT_MASK) >> SHORTCUT_SHIFT) & 1) && !(d & FRAME_BUSY) && !eval.function_trace;
}

// Once the base functions are made: each stand-in whose function is found
// as it expects is given to that function's frame.
void note_base_shortcuts();

// A body's run whose counts a stand-in keeps for its later calls.
struct ShortcutMeasure {
    uint32_t shortcut;  // 0: nothing to keep
    uint32_t kase;
    uint64_t values, calls, blocks;
};

// The call's body done by its stand-in, its arguments in its frame's values
// (true, the result in result_value); false, with nothing done, when the
// body must run, `m` then telling whether its counts are to be kept.
bool take_shortcut(const Value& function, const Frame* node, ShortcutMeasure& m);
// The leading arguments of a call at the cursor (`d` the frame's flags),
// when there are none, or two or three each a single value: a literal that
// answers itself, or a bound word's value that answers as it stands, with
// no operator after it. Most calls whose arguments are not all such tell
// it by the last, which is looked at first; a cell is read only once the
// ones before it are not the end, so the one after the last is at most the
// end marker.
inline bool single_arguments(const Cursor& cursor, uint32_t d, const Value** found) {
    const uint32_t leading = d >> CALL_LEADING_SHIFT & 0xFF;
    if (leading == 0) return true;
    const Value* cells = cursor.cell();
    if (leading - 2 > 1 || cells[0].type == T_END || (leading == 3 && cells[1].type == T_END)) return false;
    for (uint32_t i = leading; i-- > 0;) {
        const Value& cell = cells[i];
        const Value* v = &cell;
        if (!is_self_value(cell.type)) {
            if (cell.type != T_WORD || !word_is_bound(cell)) return false;
            v = bound_slot(cell);
            if (!is_plain_word_value(v->type)) return false;
        }
        const Value& next = cells[i + 1];
        if (next.type == T_WORD && is_op_word_symbol(word_symbol(next))) return false;
        found[i] = v;
    }
    return true;
}
// A call whose frame is not running, its leading arguments `found` single
// values: taken whole by the stand-in when it holds for them (without
// refinements, or with replace's /all alone), its steps counted and its frame's
// values left as the call's route leaves them; else given to
// run_shortcut_function.
Value* simple_stand_in(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements,
                       Frame* node, const Value* const* found);
// Any other call of a function with a stand-in, as any function's call takes
// it, its body given to take_shortcut (function_call.cpp).
Value* run_shortcut_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements);
// After the body ran as `m` asked.
void keep_shortcut_counts(const ShortcutMeasure& m);
