// The machine's IPv4 interface addresses (getifaddrs), one record for each,
// with the names and flags that scripts see.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint16_t INTERFACE_POINT_TO_POINT = 1;
constexpr uint16_t INTERFACE_BROADCAST = 2;
constexpr uint16_t INTERFACE_LOOPBACK = 4;
constexpr uint16_t INTERFACE_MULTICAST = 8;

// Addresses in host order; 0 where there is none.
struct InterfaceRecord {
    char name[16];  // "lo0" for a loopback address, else "if" and the interface index
    uint16_t flags;
    uint32_t address;
    uint32_t broadcast;
    uint32_t destination;
    uint32_t netmask;
};

// False when the list cannot be read.
bool read_interfaces(std::vector<InterfaceRecord>* out);
