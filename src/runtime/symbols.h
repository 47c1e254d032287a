// The symbol table: one entry per spelling, case variants sharing a canonical symbol.
#pragma once
#include <cstdint>

uint32_t canonical_symbol(uint32_t symbol);
