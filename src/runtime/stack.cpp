// Stack depth check. The limits are the 32-bit build's scaled by eight for
// 64-bit frames; the interpreter thread's stack (64 MiB) has room beyond them.
#include "runtime/stack.h"

#include "runtime/errors.h"

namespace {

constexpr uint64_t STACK_LIMIT = 24000000;  // past this: fatal error 2
constexpr uint64_t STACK_MARGIN = 262144;   // 902 is raised once when this close to the limit

const char* stack_base;
bool overflow_reported;

}  // namespace

void set_stack_base(const void* base) {
    stack_base = static_cast<const char*>(base);
    overflow_reported = false;
}

uint64_t stack_depth() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return stack_base && here < stack_base ? static_cast<uint64_t>(stack_base - here) : 0;
}

void check_stack() {
    const uint64_t depth = stack_depth();
    if (depth + STACK_MARGIN < STACK_LIMIT) {
        overflow_reported = false;
        return;
    }
    if (depth >= STACK_LIMIT) fatal_error(FATAL_STACK);
    if (!overflow_reported) {
        overflow_reported = true;
        raise_error(ERR_STACK_OVERFLOW);
    }
}
