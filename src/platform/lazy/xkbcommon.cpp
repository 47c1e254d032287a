// xkbcommon: the characters of keysyms, for typed text.
#include "platform/lazy_library.h"

#include <xkbcommon/xkbcommon.h>

LAZY_FUNCTION(xkbcommon_library, xkb_keysym_to_utf32, 1)
