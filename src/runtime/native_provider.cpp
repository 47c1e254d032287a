/*
 * Keeps two process-wide lists, one of native functions and one of component inits, that callers
 * append to by name and look up later. Both lookups walk from the newest entry back, so the last
 * one added under a name wins.
 */
#include "runtime/native_provider.h"

#include <cstring>
#include <vector>

namespace {

std::vector<NativeEntry>& provided() {
    static std::vector<NativeEntry> entries;
    return entries;
}

struct ProvidedInit {
    const char* component;
    ComponentInit init;
};

std::vector<ProvidedInit>& provided_inits() {
    static std::vector<ProvidedInit> inits;
    return inits;
}

}  // namespace

void provide_natives(const NativeEntry* entries, uint32_t count) {
    provided().insert(provided().end(), entries, entries + count);
}

NativeFunc provided_native(const char* name) {
    // A later provider replaces an earlier one of the same name.
    const std::vector<NativeEntry>& entries = provided();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (std::strcmp(it->name, name) == 0) return it->function;
    return nullptr;
}

void provide_component_init(const char* component, ComponentInit init) {
    // Only the pointer to the name is kept, so the caller's text must outlive the list.
    provided_inits().push_back(ProvidedInit{component, init});
}

ComponentInit provided_component_init(const char* component) {
    const std::vector<ProvidedInit>& inits = provided_inits();
    for (auto it = inits.rbegin(); it != inits.rend(); ++it)
        if (std::strcmp(it->component, component) == 0) return it->init;
    return nullptr;
}
