#include "runtime/symbols.h"

uint32_t canonical_symbol(uint32_t symbol) { return symbol; }
