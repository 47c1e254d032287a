// The `wait` native: time-outs, ports and Escape in one wait.
#include "host/wait_native.h"

#include <cmath>

#include "host/console_status.h"
#include "host/wait.h"
#include "platform/event_loop.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"

namespace {

// Longer than any wait a script means; keeps deadline sums far from overflow.
constexpr int64_t TIMEOUT_LIMIT_MS = int64_t{1} << 53;

bool is_time_out(const Value& v) { return v.type == T_INTEGER || v.type == T_DECIMAL || v.type == T_TIME; }

// A time-out in milliseconds; a negative one is 0.
int64_t time_out_ms(const Value& v) {
    double ms = 0;
    if (v.type == T_INTEGER) ms = as_integer(v) * 1000.0;
    if (v.type == T_DECIMAL) ms = std::trunc(as_decimal(v) * 1000.0);
    if (v.type == T_TIME) ms = time_seconds(v) * 1000.0 + time_nanoseconds(v) / 1000000;
    if (!(ms > 0)) return 0;
    return ms < static_cast<double>(TIMEOUT_LIMIT_MS) ? static_cast<int64_t>(ms) : TIMEOUT_LIMIT_MS;
}

// The values to wait on, reduced once: the argument, then `system/ports/wait-list`.
Series* gather_values(const Value& arg) {
    Series* values = make_block(nullptr, 8);
    save_series(values);
    if (arg.type == T_BLOCK) {
        const Value reduced = *reduce_block(series_of(arg), index_of(arg));
        const Series* s = series_of(reduced);
        for (uint32_t i = index_of(reduced); i < s->tail; i++) append_value(values, *block_at(s, i));
    } else if (arg.type != T_NONE) {
        append_value(values, arg);
    }
    const Value* ports = system_field(SYS_PORTS);
    const Value* wait_list = ports ? object_field(*ports, "wait-list") : nullptr;
    if (wait_list && wait_list->type == T_BLOCK) {
        const Series* s = series_of(*wait_list);
        for (uint32_t i = index_of(*wait_list); i < s->tail; i++) append_value(values, *block_at(s, i));
    } else if (wait_list && wait_list->type == T_PORT) {
        append_value(values, *wait_list);
    }
    return values;
}

// The two lists of one round, given back on every way out.
struct RoundLists {
    WaitList waiting{};
    WaitList ready{};
    ~RoundLists() {
        free_wait_list(waiting);
        free_wait_list(ready);
    }
};

}  // namespace

Value* native_wait(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    Series* values = gather_values(args[0]);
    if (values->tail == 0) {
        restore_protect_depth(depth);
        return none_value;
    }

    int64_t start = -1;
    for (;;) {
        RoundLists lists;
        int64_t time_out = -1;
        for (uint32_t i = 0; i < values->tail; i++) {
            const Value v = *block_at(values, i);
            if (is_time_out(v)) {
                const int64_t ms = time_out_ms(v);
                if (time_out > 0 && ms > 0) raise_error_arg(ERR_INVALID_ARG, v);
                if (time_out <= 0) time_out = ms;
                continue;
            }
            raise_error_arg(ERR_INVALID_ARG, v);
        }

        if (time_out >= 0) {
            const int64_t now = monotonic_ms();
            if (start < 0) {
                start = now;
            } else {
                time_out -= now - start;
                if (time_out <= 0) break;
            }
        }
        // A port ready at once never waits, whatever the time-out says.
        if (lists.ready.head) time_out = 0;
        if (time_out >= 0) {
            WaitRequest* timer = new_wait_request();
            set_timer_request(timer, time_out);
            append_wait_request(lists.waiting, timer);
        }
        WaitRequest* escape = new_wait_request();
        escape->kind = WAIT_ESCAPE;
        append_wait_request(lists.waiting, escape);

        wait_ports(lists.waiting);

        WaitRequest* r = lists.waiting.head;
        while (r) {
            WaitRequest* next = r->next;
            if (r->flags & WAIT_FIRED) {
                unlink_wait_request(lists.waiting, r);
                append_wait_request(lists.ready, r);
            }
            r = next;
        }
        if (find_wait_request(lists.ready, WAIT_ESCAPE, WAIT_FIRED)) {
            restore_protect_depth(depth);
            print_escape_message();
            halt_evaluation();
        }
        if (!lists.ready.head) break;
    }
    restore_protect_depth(depth);
    return none_value;
}

void provide_wait_natives() {
    static const NativeEntry natives[] = {
        {"wait", native_wait},
    };
    provide_natives(natives);
}
