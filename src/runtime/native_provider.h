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

// A component's init, run before its script loads: it may register devices
// and answers whether the component loads at all. A subsystem names it by the
// component's name, as with natives; a component without one always loads.
using ComponentInit = bool (*)();
void provide_component_init(const char* component, ComponentInit init);
// The provided init of a component; null when none was provided.
ComponentInit provided_component_init(const char* component);
