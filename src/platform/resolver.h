// Host name lookups on up to four worker threads, so that the interpreter
// thread never blocks in one. A job owns its question and its answer; when
// it is done the worker posts the job's message through the event loop,
// with the caller's generation number in wparam and the job in lparam, and
// the message's handler takes the answer and releases the job. A job
// cancelled before it is done is dropped by its worker, and no message comes.
#pragma once
#include <cstdint>
#include <string>

struct ResolverJob;

// Forward (IPv4 only) and reverse lookups.
ResolverJob* resolve_name(const std::string& name, uint32_t message, uintptr_t generation);
ResolverJob* resolve_address(uint32_t address, uint32_t message, uintptr_t generation);

// In the message's handler: the answer (false when the lookup failed), after
// which the job is gone. A forward answer fills `address`, a reverse `name`.
bool take_resolver_answer(ResolverJob* job, uint32_t* address, std::string* name);
// From the interpreter thread, while the job's message has not come.
void cancel_resolver_job(ResolverJob* job);

// What runs the lookups; tests put a function of their own in place.
struct ResolverFunctions {
    bool (*name_to_address)(const std::string& name, uint32_t* address);
    bool (*address_to_name)(uint32_t address, std::string* name);
};
ResolverFunctions set_resolver_functions(ResolverFunctions functions);
