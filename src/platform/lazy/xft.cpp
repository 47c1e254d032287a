// Xft: the console window's text.
#include "platform/lazy_library.h"

#include <X11/Xft/Xft.h>

// Forwards the Xft calls for fonts, colours, rectangles and text through xft_library; a missing
// symbol ends the program only when its own function is first called.
LAZY_FUNCTION(xft_library, XftCharExists, 3)
LAZY_FUNCTION(xft_library, XftColorAllocName, 5)
LAZY_FUNCTION(xft_library, XftDrawCreate, 4)
LAZY_FUNCTION(xft_library, XftDrawDestroy, 1)
LAZY_FUNCTION(xft_library, XftDrawRect, 6)
LAZY_FUNCTION(xft_library, XftDrawString32, 7)
LAZY_FUNCTION(xft_library, XftDrawString8, 7)
LAZY_FUNCTION(xft_library, XftFontClose, 2)
LAZY_FUNCTION(xft_library, XftFontOpenName, 3)
LAZY_FUNCTION(xft_library, XftTextExtents8, 5)
