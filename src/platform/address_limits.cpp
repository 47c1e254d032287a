/*
 * Works out how many more bytes the process may take before a soft limit stops it: current use is
 * subtracted from each limit, and the smaller remainder is the answer.
 */
#include "platform/address_limits.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

uint64_t limit_of(int resource) {
    rlimit r{};
    // A limit that cannot be read counts as none.
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return NO_ADDRESS_LIMIT;
    return r.rlim_cur;
}

// A "Name:   n kB" line of /proc/self/status, in bytes; 0 when missing.
uint64_t status_bytes(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "r");
    // With use taken as 0, the whole limit counts as room.
    if (!f) return 0;
    char line[256];
    uint64_t kb = 0;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            std::sscanf(line + n + 1, "%" SCNu64, &kb);
            break;
        }
    std::fclose(f);
    return kb * 1024;
}

uint64_t room_under(uint64_t limit, uint64_t used) {
    if (limit == NO_ADDRESS_LIMIT) return NO_ADDRESS_LIMIT;
    // Use above the limit leaves 0 instead of wrapping round.
    return limit > used ? limit - used : 0;
}

}  // namespace

uint64_t address_space_room() {
    const uint64_t as = limit_of(RLIMIT_AS), data = limit_of(RLIMIT_DATA);
    if (as == NO_ADDRESS_LIMIT && data == NO_ADDRESS_LIMIT) return NO_ADDRESS_LIMIT;
    const uint64_t by_as = room_under(as, status_bytes("VmSize"));
    const uint64_t by_data = room_under(data, status_bytes("VmData"));
    return by_as < by_data ? by_as : by_data;
}
