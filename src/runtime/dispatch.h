// Action numbers, the function types behind natives and actions, and the
// per-datatype action dispatcher table.
#pragma once
#include <vector>
#include <cstdint>

#include "runtime/series.h"

// Where evaluation stands: a block and an index into it. Re-derive the cell
// after anything that can allocate or evaluate.
struct Cursor {
    Series* series;
    uint32_t index;
    Cursor() = default;
    Cursor(Series* s, uint32_t i) : series(s), index(s && i > s->tail ? s->tail : i) {}
    // Copied field by field: the index was often just stepped, and a whole
    // copy would read it back across that smaller store and wait for it.
    Cursor(const Cursor& c) : series(c.series), index(c.index) {}
    Cursor& operator=(const Cursor& c) {
        series = c.series;
        index = c.index;
        return *this;
    }
    Value* cell() const { return block_at(series, index); }
    // A position the block no longer reaches (it was cleared or cut while
    // running) moves back to the end marker, so that no stale cell past the
    // tail is read. Needed wherever code may have run since the last read.
    void clip() {
        if (index > series->tail) index = series->tail;
    }
};

// A native gets the cells of its argument frame (refinements at their spec
// positions) and the cursor, so it may take more values from the block.
// It returns a value in its frame or in a fixed result cell; the caller copies it.
using NativeFunc = Value* (*)(Value* args, Cursor& cursor);

// An action dispatcher: args[0] is the value whose datatype chose it.
using TypeDispatch = Value* (*)(Value* args, int action);

extern TypeDispatch datatype_action_table[T_MAX];
void init_datatype_table();  // boot: fills the table with every datatype's dispatcher

// Runs action `action` on args through the dispatcher of args[0]'s datatype.
Value* dispatch_action(Value* args, int action);

// The native functions, in definition order: the boot table first, then each
// component's table in load order. A native! value keeps its index in word 3.
uint32_t register_native(NativeFunc fn);
extern std::vector<NativeFunc> native_functions;
inline NativeFunc native_function(uint32_t index) {
    return index < native_functions.size() ? native_functions[index] : nullptr;
}

enum Action : int {
    A_TYPE_TEST = 0,
    A_ADD = 1, A_SUBTRACT, A_MULTIPLY, A_DIVIDE, A_REMAINDER, A_POWER,
    A_AND, A_OR, A_XOR,
    A_SAME, A_EQUAL, A_STRICT_EQUAL, A_NOT_EQUAL, A_STRICT_NOT_EQUAL,
    A_GREATER, A_LESSER, A_GREATER_OR_EQUAL, A_LESSER_OR_EQUAL,
    A_MINIMUM, A_MAXIMUM, A_NEGATE, A_COMPLEMENT, A_ABSOLUTE, A_RANDOM,
    A_ODD, A_EVEN, A_NEGATIVE, A_POSITIVE, A_ZERO,
    A_HEAD, A_TAIL, A_HEAD_Q, A_TAIL_Q, A_NEXT, A_BACK, A_SKIP, A_AT, A_INDEX_Q, A_LENGTH_Q,
    A_PICK, A_FIRST, A_SECOND, A_THIRD, A_FOURTH, A_FIFTH, A_SIXTH, A_SEVENTH, A_EIGHTH, A_NINTH,
    A_TENTH, A_LAST,
    A_PATH, A_FIND, A_SELECT, A_MAKE, A_TO, A_COPY, A_INSERT, A_REMOVE, A_CHANGE, A_POKE,
    A_CLEAR, A_TRIM, A_SORT,
    ACTION_COUNT = 64,
};
static_assert(A_PATH == 52 && A_MAKE == 55 && A_SORT == 64);
