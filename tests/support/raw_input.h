// Raw input as the display would deliver it, for tests of headless windows.
#pragma once
#include <cstdint>

#include "platform/window_backend.h"

namespace test_support {

inline RawInput raw(RawKind kind, int32_t x = 0, int32_t y = 0, uint8_t modifiers = 0, uint32_t key = 0) {
    RawInput in{};
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.button = 1;
    in.modifiers = modifiers;
    in.key = key;
    return in;
}

}  // namespace test_support
