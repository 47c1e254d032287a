// What the process's limits on its address space (ulimit -v, ulimit -d)
// leave it to map: containers, shared hosts and CI jobs set them.
#pragma once
#include <cstdint>

constexpr uint64_t NO_ADDRESS_LIMIT = UINT64_MAX;

// The bytes that may still be mapped (and, for private writable mappings,
// reserved) under RLIMIT_AS and RLIMIT_DATA, the tighter of the two;
// NO_ADDRESS_LIMIT when neither is set.
uint64_t address_space_room();
