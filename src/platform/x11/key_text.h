// The text that a key press types, for the console window and faces.
#pragma once
#include <X11/Xlib.h>

#include <string>

// What XLookupString gave (`bytes`, `n`) and the key's keysym, in UTF-8:
// the Latin-1 bytes (control bytes included) as their characters, or, when
// Xlib gives no bytes, the keysym's own character (Unicode keysyms, and the
// older keysyms of other scripts and of the euro sign). Empty when the key
// types nothing.
std::string key_utf8(const char* bytes, int n, KeySym key);
