// Natives that the host, graphics, crypt and database subsystems own. Each
// subsystem names its functions at start-up, before the boot binds the native
// tables; a provided function takes the place of the stand-in, so the
// runtime's tables never name another subsystem's code.
#pragma once
#include <cstdint>

#include "runtime/boot.h"

void provide_natives(const NativeEntry* entries, uint32_t count);
template <uint32_t N>
void provide_natives(const NativeEntry (&entries)[N]) {
    provide_natives(entries, N);
}
// The provided function of a native's name; null when none was provided.
NativeFunc provided_native(const char* name);
