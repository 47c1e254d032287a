// Torture mode for the length of a scope: a collection at every allocation.
#pragma once
#include "runtime/memory.h"

struct TortureMode {
    TortureMode() {
        mem.ballast_limit = 0;
        mem.ballast = 0;
    }
    ~TortureMode() {
        mem.ballast_limit = BALLAST_LIMIT;
        mem.ballast = BALLAST_LIMIT;
    }
    TortureMode(const TortureMode&) = delete;
    TortureMode& operator=(const TortureMode&) = delete;
};
