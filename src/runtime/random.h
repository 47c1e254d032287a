// The one 32-bit generator behind `random` and the cryptographic library's
// random source.
#pragma once
#include <cstdint>

constexpr uint32_t RANDOM_START = 0x2545F491;  // the state at start-up and after random/seed false
extern uint32_t random_state;

// The next 32 random bits; `secure` passes them through SHA-1.
uint32_t random_number(bool secure);
// Sets the state and answers the one it replaces.
uint32_t set_random_seed(uint32_t seed);
// 0 for n = 0, else 1..n or -1..n (toward n's sign).
int32_t random_range(int32_t n, bool secure);
