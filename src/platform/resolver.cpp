/*
 * Runs blocking name lookups on detached threads. submit queues a job under the pool's lock and
 * may start a thread; a worker takes the job, looks up without the lock, writes the answer into
 * the job and posts its message. A job is freed by the worker if it was cancelled in time,
 * otherwise by take_resolver_answer in the message's handler.
 */
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

struct ResolverJob {
    bool reverse;
    std::string name;      // the question of a forward lookup, the answer of a reverse one
    uint32_t address = 0;  // the question of a reverse lookup, the answer of a forward one
    bool found = false;
    bool cancelled = false;
    uint32_t message;
    uintptr_t generation;
};

namespace {

constexpr size_t WORKER_LIMIT = 4;

bool system_name_to_address(const std::string& name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (const addrinfo* a = found; a && !ok; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            ok = true;
        }
    freeaddrinfo(found);
    return ok;
}

bool system_address_to_name(uint32_t address, std::string* name) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as
    // the name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return false;
    *name = host;
    return true;
}

struct Pool {
    std::mutex lock;
    std::condition_variable work;
    std::deque<ResolverJob*> queue;
    size_t workers = 0;
    // Workers inside the wait, including one that was notified but has not yet got the lock back.
    size_t idle = 0;
    ResolverFunctions functions{system_name_to_address, system_address_to_name};
};

Pool& pool() {
    static Pool* p = new Pool;  // workers may outlive every static destructor
    return *p;
}

void run_worker() {
    Pool& p = pool();
    std::unique_lock<std::mutex> guard(p.lock);
    for (;;) {
        p.idle++;
        p.work.wait(guard, [&] { return !p.queue.empty(); });
        p.idle--;
        ResolverJob* job = p.queue.front();
        p.queue.pop_front();
        if (job->cancelled) {
            delete job;
            continue;
        }
        // Copies taken under the lock let the lookup run unlocked, while cancel_resolver_job and
        // set_resolver_functions go on without waiting for it.
        const ResolverFunctions f = p.functions;
        const bool reverse = job->reverse;
        const std::string name = job->name;
        const uint32_t address = job->address;
        guard.unlock();
        uint32_t found_address = 0;
        std::string found_name;
        const bool found = reverse ? f.address_to_name(address, &found_name) : f.name_to_address(name, &found_address);
        guard.lock();
        // The flag is read again since a cancel may have come during the lookup; the answer is
        // then thrown away.
        if (job->cancelled) {
            delete job;
            continue;
        }
        job->found = found;
        if (reverse) job->name = found_name;
        else job->address = found_address;
        // From here the message owns the job; a cancel that comes now is not read.
        post_message(job->message, job->generation, reinterpret_cast<intptr_t>(job));
    }
}

ResolverJob* submit(ResolverJob* job) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.queue.push_back(job);
    // A notified worker still counts as idle until it wakes, so idle is compared with the queue's
    // length: with one idle and two jobs queued, 1 < 2 starts another thread. At the limit the job
    // waits for a worker to come free.
    if (p.idle < p.queue.size() && p.workers < WORKER_LIMIT) {
        p.workers++;
        std::thread(run_worker).detach();
    }
    p.work.notify_one();
    return job;
}

}  // namespace

ResolverJob* resolve_name(const std::string& name, uint32_t message, uintptr_t generation) {
    return submit(new ResolverJob{false, name, 0, false, false, message, generation});
}

ResolverJob* resolve_address(uint32_t address, uint32_t message, uintptr_t generation) {
    return submit(new ResolverJob{true, "", address, false, false, message, generation});
}

// Needs no lock, as the worker does not touch the job after posting it. Either output may be null,
// and is left alone on failure.
bool take_resolver_answer(ResolverJob* job, uint32_t* address, std::string* name) {
    const bool found = job->found;
    if (found && job->reverse && name) *name = job->name;
    if (found && !job->reverse && address) *address = job->address;
    delete job;
    return found;
}

void cancel_resolver_job(ResolverJob* job) {
    std::lock_guard<std::mutex> guard(pool().lock);
    job->cancelled = true;
}

// A lookup already running keeps the pair it copied; queued jobs use the new one.
ResolverFunctions set_resolver_functions(ResolverFunctions functions) {
    std::lock_guard<std::mutex> guard(pool().lock);
    const ResolverFunctions before = pool().functions;
    pool().functions = functions;
    return before;
}
