// Native stand-ins for base functions that everyday scripts call in loops
// (`append`, `join`): a stand-in takes a call's place while the function,
// its body and every global word its body reaches are as the boot made them,
// and leaves what the body would leave: the result, the frames' values, the
// counts of stats/evals and the evaluator's position.
#pragma once
#include <cstdint>

#include "runtime/memory.h"

// A frame's stand-in, in its flags (0: none; room for seven). Such a frame
// is never described as plain, so that every call of it reaches run_function.
constexpr uint32_t SHORTCUT_SHIFT = 24;
constexpr uint32_t SHORTCUT_MASK = 7u << SHORTCUT_SHIFT;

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
// After the body ran as `m` asked.
void keep_shortcut_counts(const ShortcutMeasure& m);
