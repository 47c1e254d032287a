#include "platform/x11/key_text.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include "platform/lazy_library.h"
#include "platform/utf8_encode.h"

namespace {

// Xlib's own lookup knows Latin-1 alone; the keysym tables of the other
// scripts are xkbcommon's. Without it only Unicode keysyms are known.
uint32_t keysym_character(KeySym key) {
    if (lazy_library_open(xkbcommon_library)) return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(key));
    if ((key & 0xFF000000) == 0x01000000) return static_cast<uint32_t>(key & 0xFFFFFF);
    return 0;
}

}  // namespace

std::string key_utf8(const char* bytes, int n, KeySym key) {
    std::string out;
    for (int i = 0; i < n; i++) append_utf8(out, static_cast<uint8_t>(bytes[i]));
    if (n > 0) return out;
    const uint32_t code = keysym_character(key);
    if (code != 0 && code < 0x110000) append_utf8(out, code);
    return out;
}
