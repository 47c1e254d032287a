// Control and evaluation natives: conditionals, loops, non-local exits and
// evaluation on demand.
#pragma once
#include "runtime/dispatch.h"
#include "runtime/memory.h"

// Puts the protect and frame stacks back however the scope is left, a raised
// error included.
struct StackScope {
    uint32_t protect = protect_depth();
    uint32_t frames = frame_stack->tail;
    StackScope() = default;
    StackScope(const StackScope&) = delete;
    StackScope& operator=(const StackScope&) = delete;
    ~StackScope() {
        restore_protect_depth(protect);
        unwind_frame_stack(frames);
    }
};

// A protect-stack cell keeping a latest result alive while more code runs
// (inside a StackScope, which drops it).
struct KeptValue {
    uint32_t slot;
    explicit KeptValue(const Value& v) : slot(protect_depth()) { save_value(v); }
    void set(const Value& v) { *block_at(protect_stack, slot) = v; }
    Value get() const { return *block_at(protect_stack, slot); }
};

// Evaluates one expression at the position: a block of the result and the
// position after it, or the break, return or throw value that it gave.
Value* do_next(Series* block, uint32_t index, uint8_t type);

Value* native_all(Value* args, Cursor& cursor);
Value* native_any(Value* args, Cursor& cursor);
Value* native_if(Value* args, Cursor& cursor);
Value* native_either(Value* args, Cursor& cursor);
Value* native_unless(Value* args, Cursor& cursor);
Value* native_case(Value* args, Cursor& cursor);
Value* native_switch(Value* args, Cursor& cursor);
Value* native_not(Value* args, Cursor& cursor);
Value* native_comment(Value* args, Cursor& cursor);
Value* native_else(Value* args, Cursor& cursor);

Value* native_break(Value* args, Cursor& cursor);
Value* native_return(Value* args, Cursor& cursor);
Value* native_exit(Value* args, Cursor& cursor);
Value* native_throw(Value* args, Cursor& cursor);
Value* native_catch(Value* args, Cursor& cursor);
Value* native_try(Value* args, Cursor& cursor);

Value* native_do(Value* args, Cursor& cursor);
Value* native_reduce(Value* args, Cursor& cursor);
Value* native_compose(Value* args, Cursor& cursor);

// loops.cpp
Value* native_loop(Value* args, Cursor& cursor);
Value* native_repeat(Value* args, Cursor& cursor);
Value* native_for(Value* args, Cursor& cursor);
Value* native_while(Value* args, Cursor& cursor);
Value* native_until(Value* args, Cursor& cursor);
Value* native_foreach(Value* args, Cursor& cursor);
Value* native_remove_each(Value* args, Cursor& cursor);
