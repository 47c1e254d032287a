/*
 * Keeps a table of lookup requests indexed by id and tracks each one in the bits of its state
 * byte: started, then done, with failed added when nothing was found. Starting a lookup gives the
 * resolver a job, a message number of 1536 plus the id and a fresh generation; the message handler
 * matches the answer to its request and wakes the wait. Results are read by id, or through the two
 * synchronous functions, which borrow a request for one lookup. init_dns_requests installs the
 * handler, so it has to run before an answer can complete anything.
 */
#include "host/net/dns_requests.h"

#include "host/console_status.h"
#include "host/net/net_port.h"
#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/resolver.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr int ID_LIMIT = 255;

struct DnsRequest {
    bool in_use;
    uint8_t state;
    uint32_t address;
    std::string name;
    ResolverJob* job;     // while the lookup runs
    uintptr_t generation; // the lookup the job answers
};

// Indexed by the id itself, so slot 0 stays unused and ids 1 to 255 need 256 entries.
DnsRequest requests[ID_LIMIT + 1];
// Counts over the whole table rather than per id, so a lookup on a reused id never shares a number
// with the one before it.
uintptr_t last_generation;

// An id out of range gives null too, so the -1 of a full table can be passed on and simply finds
// no request.
DnsRequest* request_of(int id) {
    if (id < 1 || id > ID_LIMIT || !requests[id].in_use) return nullptr;
    return &requests[id];
}

void dns_request_done(DnsRequest& r, bool found, uint32_t address, const std::string& name) {
    r.job = nullptr;
    r.state |= DNS_DONE;
    if (!found) {
        r.state |= DNS_FAILED;
    } else if (r.state & DNS_REVERSE) {
        r.name = name.substr(0, DNS_NAME_LIMIT);
    } else {
        r.address = address;
    }
}

// Every answer that comes is taken, so its job is released; only the
// lookup that the request still waits for completes it.
void on_lookup_answer(uint32_t number, uintptr_t generation, intptr_t job_value) {
    auto* job = reinterpret_cast<ResolverJob*>(job_value);
    uint32_t address = 0;
    std::string name;
    const bool found = take_resolver_answer(job, &address, &name);
    DnsRequest* r = request_of(static_cast<int>(number - DNS_MESSAGE_BASE));
    // If id 7 is restarted, message 1543 may still arrive for the first lookup; its job or
    // generation no longer matches and the answer is dropped. The generation also covers a new job
    // that happens to get the old one's address.
    if (!r || r->job != job || r->generation != generation || !(r->state & DNS_STARTED) || (r->state & DNS_DONE))
        return;
    dns_request_done(*r, found, address, name);
    wake_if_waiting(WAIT_DNS);
}

bool dns_ready(const WaitRequest& w) {
    const DnsRequest* r = request_of(static_cast<int>(w.param));
    return r && (r->state & DNS_DONE);
}

bool start_lookup(int id, bool reverse, const std::string& name, uint32_t address) {
    DnsRequest* r = request_of(id);
    if (!r) return false;
    // The old job has to be cancelled before its pointer is overwritten below.
    if (r->job) cancel_resolver_job(r->job);
    r->generation = ++last_generation;
    // Assigned rather than or-ed in, which also drops the done and failed bits of an earlier
    // lookup.
    r->state = reverse ? DNS_STARTED | DNS_REVERSE : DNS_STARTED;
    const uint32_t message = DNS_MESSAGE_BASE + static_cast<uint32_t>(id);
    if (reverse) {
        r->address = address;
        r->name.clear();
        r->job = resolve_address(address, message, r->generation);
    } else {
        r->name = name.substr(0, DNS_NAME_LIMIT);
        r->address = 0;
        r->job = resolve_name(r->name, message, r->generation);
    }
    return true;
}

// A synchronous lookup's request is freed however the lookup ends.
struct OneLookup {
    // With a full table this is -1: the start then returns false and the destructor frees nothing.
    int id = new_dns_request();
    ~OneLookup() { free_dns_request(id); }
};

}  // namespace

void init_dns_requests() {
    static bool done = false;
    if (done) return;
    done = true;
    set_message_handler(DNS_MESSAGE_BASE + 1, DNS_MESSAGE_BASE + ID_LIMIT, on_lookup_answer);
    register_wait_ready_test(WAIT_DNS, dns_ready);
}

int new_dns_request() {
    for (int id = 1; id <= ID_LIMIT; id++)
        if (!requests[id].in_use) {
            requests[id] = DnsRequest{true, 0, 0, "", nullptr, 0};
            return id;
        }
    return -1;
}

bool dns_request_exists(int id) { return request_of(id) != nullptr; }

uint8_t dns_request_state(int id) {
    const DnsRequest* r = request_of(id);
    return r ? r->state : 0;
}

void free_dns_request(int id) {
    DnsRequest* r = request_of(id);
    if (!r) return;
    if (r->job) cancel_resolver_job(r->job);
    *r = DnsRequest{};
}

uint32_t dns_request_count() {
    uint32_t n = 0;
    for (int id = 1; id <= ID_LIMIT; id++) n += requests[id].in_use ? 1 : 0;
    return n;
}

bool dns_request_available() {
    for (int id = 1; id <= ID_LIMIT; id++)
        if (!requests[id].in_use) return true;
    return false;
}

bool start_forward_lookup(int id, const std::string& name) { return start_lookup(id, false, name, 0); }
bool start_reverse_lookup(int id, uint32_t address) { return start_lookup(id, true, "", address); }

void wait_dns_request(int id) {
    WaitList list{};
    WaitRequest* lookup = new_wait_request();
    lookup->kind = WAIT_DNS;
    lookup->param = id;
    append_wait_request(list, lookup);
    WaitRequest* escape = new_wait_request();
    escape->kind = WAIT_ESCAPE;
    append_wait_request(list, escape);
    // Frees the wait list when the function is left, so no exit needs a call of its own.
    struct Release {
        WaitList& list;
        ~Release() { free_wait_list(list); }
    } release{list};
    while (!(dns_request_state(id) & DNS_DONE) && dns_request_exists(id)) {
        wait_ports(list);
        if (escape->flags & WAIT_FIRED) {
            free_dns_request(id);
            print_escape_message();
            halt_evaluation();
        }
    }
}

Value dns_result(int id, bool wait) {
    Value answer;
    set_integer(answer, -1);
    DnsRequest* r = request_of(id);
    if (!r || !(r->state & DNS_STARTED)) return answer;
    if (!(r->state & DNS_DONE)) {
        if (!wait) {
            set_integer(answer, -3);
            return answer;
        }
        wait_dns_request(id);
        // The request may have been freed while the wait loop ran, so the earlier pointer is not
        // relied on.
        r = request_of(id);
        if (!r) return answer;
    }
    if (r->state & DNS_FAILED) {
        set_none(answer);
    } else if (r->state & DNS_REVERSE) {
        answer = text_value(r->name.data(), static_cast<uint32_t>(r->name.size()));
    } else {
        answer = address_tuple(r->address);
    }
    // Only the state is cleared: the id stays taken, a second call answers -1, and a new lookup
    // can start on it.
    r->state = 0;
    return answer;
}

uint32_t lookup_address_of_name(const std::string& name) {
    OneLookup lookup;
    if (!start_forward_lookup(lookup.id, name)) return 0;
    wait_dns_request(lookup.id);
    const DnsRequest* r = request_of(lookup.id);
    return r && !(r->state & DNS_FAILED) ? r->address : 0;
}

bool lookup_name_of_address(uint32_t address, std::string* name) {
    OneLookup lookup;
    if (!start_reverse_lookup(lookup.id, address)) return false;
    wait_dns_request(lookup.id);
    const DnsRequest* r = request_of(lookup.id);
    if (!r || (r->state & DNS_FAILED)) return false;
    *name = r->name;
    return true;
}
