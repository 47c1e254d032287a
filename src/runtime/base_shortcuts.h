// Native stand-ins for base functions that everyday scripts call in loops
// (`append`, `join`): a stand-in takes a call's place while the function,
// its body and every global word its body reaches are as the boot made them,
// and leaves what the body would leave: the result, the frames' values, the
// counts of stats/evals and the evaluator's position.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"
#include "runtime/eval.h"

// A frame's stand-in, in its flags (0: none; room for seven). Such a frame
// is never described as plain, so that every call of it reaches run_function.
constexpr uint32_t SHORTCUT_SHIFT = 24;
constexpr uint32_t SHORTCUT_MASK = 7u << SHORTCUT_SHIFT;
enum ShortcutId : uint32_t { NO_SHORTCUT, APPEND, JOIN, REPLACE, INPUT, SHORTCUT_COUNT };

// Whether a call of a frame with these flags is given to simple_stand_in:
// join's, replace's that name refinements and input's that do not, whose
// arguments are most often single values (append's most often are not:
// its calls take append_call).
inline bool tries_single_arguments(uint32_t d, const Cursor* refinements) {
    const uint32_t id = (d & SHORTCUT_MASK) >> SHORTCUT_SHIFT;
    return (id == JOIN || id == (refinements ? REPLACE : INPUT)) && !(d & FRAME_BUSY) && !eval.function_trace;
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
// A call of append without refinements, its frame not running and the
// tracer not told: run_plain's route for its shape (two arguments, then
// /only), its stand-in tested once the arguments are in its frame, the body
// run by run_gathered_body when the stand-in does not hold.
Value* append_call(const Value& function, Cursor& cursor, const Value* call_word, Frame* node);
// The body of a call whose arguments are gathered into its frame (which is
// busy), `held` the cells hold_call made: its stand-in's or its own
// (function_call.cpp).
void run_gathered_body(const Value* held, const Frame* node);
// A call of join, replace or input that tries_single_arguments takes, its
// frame not running. When its leading arguments are none, or two or three
// each a single value (a literal that answers itself, or a bound word's
// value that answers as it stands, with no operator after it), and the
// stand-in holds for them, the call is taken whole by the stand-in, its
// steps counted and its frame's values left as the call's route leaves them;
// any other goes to run_shortcut_function.
Value* simple_stand_in(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements,
                       Frame* node);
// Such a call as run_function takes a call of a function with a stand-in
// that no route of the stand-in's own takes: its body given to take_shortcut
// (function_call.cpp).
Value* run_shortcut_function(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements);
// After the body ran as `m` asked.
void keep_shortcut_counts(const ShortcutMeasure& m);
