/*
 * Walks the system's interface list and appends a record for each IPv4 address, leaving what the
 * vector already holds.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace {

// Returns 0 for a missing or non-IPv4 address, which read_interfaces takes as a reason to skip the
// entry.
uint32_t address_of(const sockaddr* a) {
    if (!a || a->sa_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
}

}  // namespace

bool read_interfaces(std::vector<InterfaceRecord>* out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        const uint32_t address = address_of(i->ifa_addr);
        if (address == 0) continue;
        InterfaceRecord r{};
        r.address = address;
        r.netmask = address_of(i->ifa_netmask);
        r.flags = INTERFACE_MULTICAST;
        if (i->ifa_flags & IFF_LOOPBACK) {
            r.flags |= INTERFACE_LOOPBACK;
            std::strcpy(r.name, "lo0");
        } else {
            r.flags |= INTERFACE_BROADCAST;
            std::snprintf(r.name, 9, "if%u", if_nametoindex(i->ifa_name));
            // Keeps the network bits and sets all host bits: with a 24-bit mask, host part 5
            // becomes 255. Loopback records keep 0.
            r.broadcast = (address & r.netmask) | ~r.netmask;
        }
        out->push_back(r);
    }
    freeifaddrs(list);
    return true;
}
