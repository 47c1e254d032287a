// The `wait` native: time-outs, ports and Escape in one wait.
#include "host/wait_native.h"

#include <algorithm>
#include <cmath>

#include "host/console_status.h"
#include "host/ports/device.h"
#include "host/ports/natives.h"
#include "host/ports/port.h"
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
// Sub-ports asked in a row before a chain is taken for a loop.
constexpr int SUB_PORT_LIMIT = 16;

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

// The values to wait on: the argument (a block already reduced), then
// `system/ports/wait-list`.
Series* gather_values(const Value& arg) {
    Series* values = make_block(nullptr, 8);
    save_series(values);
    if (arg.type == T_BLOCK) {
        const Series* s = series_of(arg);
        for (uint32_t i = index_of(arg); i < s->tail; i++) append_value(values, *block_at(s, i));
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

WaitHook port_wait_hook(const Value& port) {
    const DeviceEntry* device = port_device(port);
    return device ? device->wait_hook : nullptr;
}

// The port's request, filled by its device's wait hook (or a sub-port's):
// on the ready list when the port is ready now, released when it is dropped
// from this wait, left on the wait list otherwise.
void add_port_request(RoundLists& lists, const Value& given) {
    WaitHook hook = port_wait_hook(given);
    if (!hook) raise_error_arg(ERR_INVALID_ARG, given);
    WaitRequest* r = new_wait_request();
    r->port = given;
    append_wait_request(lists.waiting, r);
    Value port = given;
    for (int depth = 0;; depth++) {
        const int answer = hook(r, port);
        if (answer == WAIT_REQUEST_FILLED) return;
        bool ready = answer == WAIT_READY_NOW;
        if (answer == WAIT_ON_SUB_PORT) {
            const Value sub = *run_port_command(port, CMD_GET_SUB_PORT);
            if (sub.type == T_LOGIC) {
                if (!as_logic(sub)) {
                    unlink_wait_request(lists.waiting, r);
                    release_wait_request(r);
                    return;
                }
                ready = true;
            } else if (sub.type == T_PORT && depth < SUB_PORT_LIMIT && (hook = port_wait_hook(sub))) {
                save_value(sub);
                port = sub;
                continue;
            } else {
                raise_error_arg(ERR_INVALID_ARG, given);
            }
        }
        if (ready) {
            unlink_wait_request(lists.waiting, r);
            append_wait_request(lists.ready, r);
        }
        return;
    }
}

// `awake` runs on each ready port in order: one that answers false drops out,
// and a break, return or throw is answered at once.
Value awake_ports(const WaitList& ready, bool* thrown) {
    Series* ports = make_block(nullptr, 4);
    save_series(ports);
    for (const WaitRequest* r = ready.head; r; r = r->next)
        if (r->port.type == T_PORT) append_value(ports, r->port);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ports->tail; i++) {
        const Value port = *block_at(ports, i);
        const Value answer = *run_port_command(port, CMD_AWAKE);
        if (is_throw_value(answer)) {
            *thrown = true;
            return answer;
        }
        if (answer.type == T_LOGIC && !as_logic(answer)) continue;
        *block_at(ports, kept++) = port;
    }
    ports->tail = kept;
    term_series(ports);
    Value block;
    set_series(block, T_BLOCK, series_id(ports));
    return block;
}

}  // namespace

Value* native_wait(Value* args, Cursor&) {
    const bool all = is_truthy(args[1]);
    const uint32_t depth = protect_depth();
    Value waited = args[0];
    if (waited.type == T_BLOCK) {
        waited = *reduce_block(series_of(waited), index_of(waited));
        if (is_throw_value(waited)) return answer_value(waited);
        save_value(waited);
    }
    Series* values = gather_values(waited);
    if (values->tail == 0) {
        restore_protect_depth(depth);
        return none_value;
    }

    // What a round protects goes when the next one starts.
    const uint32_t round_depth = protect_depth();
    int64_t start = -1;
    for (;;) {
        restore_protect_depth(round_depth);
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
            if (v.type != T_PORT) raise_error_arg(ERR_INVALID_ARG, v);
            add_port_request(lists, v);
        }

        if (time_out >= 0) {
            const int64_t now = monotonic_ms();
            if (start < 0) {
                start = now;
            } else {
                // Both readings are whole milliseconds: one less than their
                // difference is the least time that has gone.
                time_out -= std::max<int64_t>(now - start - 1, 0);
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

        bool thrown = false;
        const Value ports = awake_ports(lists.ready, &thrown);
        if (thrown || series_of(ports)->tail > 0) {
            const Value answer = thrown || all ? ports : *block_at(series_of(ports), 0);
            restore_protect_depth(depth);
            return answer_value(answer);
        }
    }
    restore_protect_depth(depth);
    return none_value;
}

void provide_wait_natives() {
    static const NativeEntry natives[] = {
        {"wait", native_wait},
    };
    provide_natives(natives);
    // `input?` lets pending events in first, as every console read does.
    set_input_wait_callback(run_wait_callbacks);
}
