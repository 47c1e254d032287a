// The security layer's steps of the start-up. The host fills them before the
// boot; with none filled, everything stays allowed.
#pragma once
#include <cstdint>

#include "runtime/options.h"

struct SecurityBootHooks {
    void (*init)(const SecurityLevels& given);  // the command line's levels
    uint16_t (*allow_all_files)();              // answers the packed file level it replaced
    void (*set_file_default)(uint16_t level);
};
extern SecurityBootHooks security_boot_hooks;
