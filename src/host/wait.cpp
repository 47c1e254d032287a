// Wait requests, their lists, and the wait loop over the event loop.
#include "host/wait.h"

#include "host/console_status.h"
#include "platform/event_loop.h"
#include "runtime/boot.h"
#include "runtime/memory.h"

void (*busy_indicator_hook)(char c);

namespace {

constexpr uint32_t TICK_TIMER = 2;
constexpr int64_t TICK_MS = 100;

// Lists link records through their own prev and next, so a record can be on one list at a time.
WaitList free_list;
WaitList persistent_list;
uint32_t callback_nesting;
WaitList* current_list;
// Ends the pump in wait_ports; tick_flag also tells that the timer was the cause, which is what
// steps the indicator.
bool wake_flag;
bool tick_flag;
bool console_wait_active;
WaitReadyTest ready_tests[WAIT_KIND_LIMIT];

void on_tick(uint32_t) {
    wake_flag = true;
    tick_flag = true;
}

bool holds_kind(const WaitList* list, uint32_t kind) {
    if (!list) return false;
    for (const WaitRequest* r = list->head; r; r = r->next)
        if (r->kind == kind) return true;
    return false;
}

bool request_ready(const WaitRequest& r) {
    switch (r.kind) {
    case WAIT_ESCAPE: return console_status() != CONSOLE_NORMAL;
    case WAIT_CONSOLE:
        // Otherwise the registered test decides, and without one the request is not ready.
        if (console_status() != CONSOLE_NORMAL) return true;
        break;
    case WAIT_SOCKET: return socket_signalled(static_cast<int>(r.param));
    case WAIT_NONE:
    case WAIT_TIMER:
    // A timer is never ready: wait_ports ends on its deadline instead, so a time-out adds nothing
    // to the fired count.
    case WAIT_POLL: return false;
    default: break;
    }
    return r.kind < WAIT_KIND_LIMIT && ready_tests[r.kind] && ready_tests[r.kind](r);
}

bool any_ready(const WaitList& list) {
    for (const WaitRequest* r = list.head; r; r = r->next)
        if (request_ready(*r)) return true;
    return false;
}

int fire_ready(WaitList& list) {
    int fired = 0;
    WaitRequest* cursor = list.head;
    while (cursor) {
        if (!request_ready(*cursor)) {
            cursor = cursor->next;
            continue;
        }
        // Cleared before firing, so that a signal raised while the callback runs is kept for the
        // next test.
        if (cursor->kind == WAIT_SOCKET) clear_socket_signal(static_cast<int>(cursor->param));
        fired += fire_wait_request(cursor);
    }
    return fired;
}

// `system/console/busy` when it is a text of more than one character.
const Value* busy_text() {
    const Value* console = system_field(SYS_CONSOLE);
    const Value* busy = console ? object_field(*console, "busy") : nullptr;
    if (!busy || !is_string_type(busy->type) || units_left(series_of(*busy), index_of(*busy)) < 2) return nullptr;
    return busy;
}

bool quiet_option() {
    const Value* options = system_field(SYS_OPTIONS);
    const Value* quiet = options ? object_field(*options, "quiet") : nullptr;
    return quiet && is_truthy(*quiet);
}

void advance_indicator(int64_t& last_step) {
    const Value* busy = busy_text();
    const int64_t now = monotonic_ms();
    // Wakes within the same tenth of a second draw once. At 12345 ms the step is 123, which in a
    // text of 4 characters picks the one at offset 3.
    if (!busy || now / TICK_MS == last_step) return;
    last_step = now / TICK_MS;
    const Series* text = series_of(*busy);
    const uint32_t length = units_left(text, index_of(*busy));
    busy_indicator_hook(static_cast<char>(*bytes_at(text, index_of(*busy) + static_cast<uint32_t>(last_step % length))));
}

// What wait_ports sets up and must take down on every way out, an error
// raised by a callback included.
struct WaitScope {
    WaitList& list;
    WaitList* outer_list;
    bool outer_console_wait;
    bool indicator_shown = false;

    explicit WaitScope(WaitList& l) : list(l), outer_list(current_list), outer_console_wait(console_wait_active) {
        current_list = &list;
        // A wake dropped here is not missed, since wait_ports tests readiness before it first
        // pumps.
        wake_flag = tick_flag = false;
    }
    ~WaitScope() {
        arm_socket_requests(list, false);
        arm_socket_requests(persistent_list, false);
        if (indicator_shown) busy_indicator_hook(' ');
        // An outer wait uses the same timer id and sets it anew on its next pass that finds
        // nothing ready.
        kill_timer(TICK_TIMER);
        console_wait_active = outer_console_wait;
        current_list = outer_list;
        // An outer wait keeps its own requests armed.
        if (outer_list) {
            arm_socket_requests(*outer_list, true);
            arm_socket_requests(persistent_list, true);
        }
    }
};

}  // namespace

WaitRequest* new_wait_request() {
    // A used record is preferred to a new one, and either is cleared, so no flag, callback or link
    // of its last use survives.
    WaitRequest* r = pop_wait_request(free_list);
    if (!r) r = new WaitRequest;
    *r = WaitRequest{};
    set_none(r->port);
    return r;
}

// The request must be off its list by now: appending overwrites its links, and a list still
// holding it would run on into the free list.
void release_wait_request(WaitRequest* request) { append_wait_request(free_list, request); }

void append_wait_request(WaitList& list, WaitRequest* request) {
    request->next = nullptr;
    request->prev = list.tail;
    if (list.tail) {
        list.tail->next = request;
    } else {
        list.head = request;
    }
    list.tail = request;
}

// The request must be on this very list, because at either end the list's own head or tail is
// rewritten.
void unlink_wait_request(WaitList& list, WaitRequest* request) {
    if (request->prev) {
        request->prev->next = request->next;
    } else {
        list.head = request->next;
    }
    if (request->next) {
        request->next->prev = request->prev;
    } else {
        list.tail = request->prev;
    }
    request->prev = request->next = nullptr;
}

WaitRequest* pop_wait_request(WaitList& list) {
    WaitRequest* r = list.head;
    if (r) unlink_wait_request(list, r);
    return r;
}

void free_wait_list(WaitList& list) {
    while (WaitRequest* r = pop_wait_request(list)) release_wait_request(r);
}

// All the bits in flags must be set, so 0 matches the first request of the kind whatever its
// flags.
WaitRequest* find_wait_request(const WaitList& list, uint32_t kind, uint32_t flags) {
    for (WaitRequest* r = list.head; r; r = r->next)
        if (r->kind == kind && (r->flags & flags) == flags) return r;
    return nullptr;
}

void keep_wait_request(WaitRequest* request) {
    if (request->kind == WAIT_NONE) {
        release_wait_request(request);
        return;
    }
    append_wait_request(persistent_list, request);
}

void set_timer_request(WaitRequest* request, int64_t ms) {
    request->kind = WAIT_TIMER;
    request->param = ms < 0 ? 0 : ms;
}

void set_poll_request(WaitRequest* request) { request->kind = WAIT_POLL; }

int console_wait_hook(WaitRequest* request, const Value&) {
    request->kind = WAIT_CONSOLE;
    return 0;
}

int event_wait_hook(WaitRequest* request, const Value&) {
    request->kind = WAIT_EVENTS;
    return 0;
}

void register_wait_ready_test(uint32_t kind, WaitReadyTest test) {
    // A test for a kind that request_ready settles by itself, such as WAIT_SOCKET, is stored but
    // never asked.
    if (kind < WAIT_KIND_LIMIT) ready_tests[kind] = test;
}

int fire_wait_request(WaitRequest*& cursor) {
    WaitRequest* r = cursor;
    // Moved on before the callback, since the request itself may be released further down.
    cursor = r->next;
    if (r->callback_mode == 1 && r->callback) {
        callback_nesting++;
        try {
            r->callback(r);
        } catch (...) {
            callback_nesting--;
            throw;
        }
        callback_nesting--;
        // The cursor may be one of the records released here: move it past them.
        WaitRequest* p = persistent_list.head;
        while (p) {
            // Read first, because releasing the record clears its next link.
            WaitRequest* next = p->next;
            // With A and B flagged and the cursor on B, meeting A already moves the cursor to C,
            // while B's link to C is still intact.
            if (p->flags & WAIT_DROP_AFTER_CALLBACK) {
                while (cursor && (cursor->flags & WAIT_DROP_AFTER_CALLBACK)) cursor = cursor->next;
                unlink_wait_request(persistent_list, p);
                release_wait_request(p);
            }
            p = next;
        }
        // A callback serves its request by itself: it adds nothing to the count, so it does not
        // end the wait.
        return 0;
    }
    // The mark makes a request count once; wait_ports clears it on the waited list when it starts.
    if (r->flags & WAIT_FIRED) return 0;
    r->flags |= WAIT_FIRED;
    return 1;
}

void run_wait_callbacks() {
    WaitRequest* cursor = persistent_list.head;
    while (cursor) {
        // Readiness is not asked here. A poll request, which request_ready always denies, gets its
        // callback run this way when it carries the flag.
        if (cursor->flags & WAIT_HAS_CALLBACK) {
            fire_wait_request(cursor);
        } else {
            cursor = cursor->next;
        }
    }
}

void wake_if_waiting(uint32_t kind) {
    if (!current_list) return;
    // This only causes another readiness test; it does not mark a request as fired.
    if (holds_kind(current_list, kind) || holds_kind(&persistent_list, kind)) wake_flag = true;
}

void wake_wait() { wake_flag = true; }

// Each pass tests both lists and pumps the event loop only when nothing is ready, then fires what
// is ready. Passes repeat until a request counts as fired or the deadline has gone by.
int wait_ports(WaitList& list) {
    WaitScope scope(list);

    bool active = false;
    for (const WaitRequest* r = list.head; r; r = r->next) active |= r->active;
    const bool indicator = active && busy_indicator_hook && busy_text() && !quiet_option();
    const bool ticking = active || indicator;

    // Here -1 stands for no deadline. The first timer request of the list sets it, and later ones
    // are ignored.
    int64_t deadline = -1;
    for (WaitRequest* r = list.head; r; r = r->next) {
        r->flags &= ~WAIT_FIRED;
        // The clock counts whole milliseconds: a time-out counted from the
        // next one never ends before the time it asks for.
        if (r->kind == WAIT_TIMER && deadline < 0) deadline = monotonic_ms() + r->param + (r->param > 0);
        if (r->kind == WAIT_CONSOLE) console_wait_active = true;
    }
    arm_socket_requests(list, true);
    arm_socket_requests(persistent_list, true);

    int64_t last_step = -1;
    int fired = 0;
    bool expired = false;
    while (!fired && !expired) {
        if (!any_ready(list) && !any_ready(persistent_list)) {
            int64_t delay = ticking ? TICK_MS : -1;
            if (deadline >= 0) {
                const int64_t left = deadline - monotonic_ms();
                // A time-out of 0 expires on the first pass, so requests are tested without
                // pumping the event loop.
                expired = left <= 0;
                // With 250 ms left a ticking wait sleeps 100 and a quiet one 250; with 30 left
                // both sleep 30.
                if (!ticking || left < delay) delay = left;
            }
            if (!expired) {
                if (delay >= 0) {
                    set_timer(TICK_TIMER, delay, on_tick);
                } else {
                    // With neither tick nor deadline, the pump runs until something else sets
                    // wake_flag.
                    kill_timer(TICK_TIMER);
                }
                while (!wake_flag) run_loop(-1);
                wake_flag = false;
                if (tick_flag) {
                    tick_flag = false;
                    if (indicator) {
                        scope.indicator_shown = true;
                        advance_indicator(last_step);
                    }
                }
            }
        }
        fired += fire_ready(list);
        // Served even when the list has just fired, so persistent callbacks get their turn in that
        // pass too.
        fired += fire_ready(persistent_list);
    }
    // Persistent requests without a callback count as well, so a positive answer does not prove
    // that one of the list's own fired.
    return fired;
}
