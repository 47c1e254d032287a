// Stack depth check. The limits are the 32-bit build's scaled by eight for
// 64-bit frames; the interpreter thread's stack (64 MiB) has room beyond them.
#include "runtime/stack.h"

#include "runtime/errors.h"

namespace {

// The sanitizer build's frames carry guard zones round their locals, several
// times the release build's: it checks against most of the thread's stack so
// that it reaches the same depths of recursion. (Its stack stays 64 MiB: the
// sanitizer cannot unwind an exception through a larger one.)
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t STACK_LIMIT = 56000000;
#else
constexpr uint64_t STACK_LIMIT = 24000000;  // past this: fatal error 2
#endif
constexpr uint64_t STACK_MARGIN = 262144;   // 902 is raised once when this close to the limit

const char* stack_base;
const char* margin_start;  // where the margin zone begins
bool overflow_reported;

}  // namespace

const char* stack_check_address;

void set_stack_base(const void* base) {
    stack_base = static_cast<const char*>(base);
    margin_start = stack_base - (STACK_LIMIT - STACK_MARGIN);
    stack_check_address = margin_start;
    overflow_reported = false;
}

uint64_t stack_depth() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return stack_base && here < stack_base ? static_cast<uint64_t>(stack_base - here) : 0;
}

// Once 902 is reported every check comes here, until the depth is back
// above the margin zone and the error is armed again.
void check_stack_slowly(const char* here) {
    if (here > margin_start) {
        overflow_reported = false;
        stack_check_address = margin_start;
        return;
    }
    if (here <= stack_base - STACK_LIMIT) fatal_error(FATAL_STACK);
    if (!overflow_reported) {
        overflow_reported = true;
        stack_check_address = stack_base;
        raise_error(ERR_STACK_OVERFLOW);
    }
}
