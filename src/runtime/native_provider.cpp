#include "runtime/native_provider.h"

#include <cstring>
#include <vector>

namespace {

std::vector<NativeEntry>& provided() {
    static std::vector<NativeEntry> entries;
    return entries;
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
