// fontconfig: font files by family and style.
#include "platform/lazy_library.h"

#include <fontconfig/fontconfig.h>

// Forwards the fontconfig calls for patterns, object sets, font sets and character sets through
// fontconfig_library. Only functions with a fixed parameter list fit: lazy_signature_of does not
// match a variadic one such as FcObjectSetBuild. An object set can be built with FcObjectSetCreate
// and FcObjectSetAdd instead.
LAZY_FUNCTION(fontconfig_library, FcCharSetHasChar, 2)
LAZY_FUNCTION(fontconfig_library, FcConfigSubstitute, 3)
LAZY_FUNCTION(fontconfig_library, FcDefaultSubstitute, 1)
LAZY_FUNCTION(fontconfig_library, FcFontList, 3)
LAZY_FUNCTION(fontconfig_library, FcFontMatch, 3)
LAZY_FUNCTION(fontconfig_library, FcFontSetDestroy, 1)
LAZY_FUNCTION(fontconfig_library, FcFontSort, 5)
LAZY_FUNCTION(fontconfig_library, FcInitLoadConfigAndFonts, 0)
LAZY_FUNCTION(fontconfig_library, FcObjectSetAdd, 2)
LAZY_FUNCTION(fontconfig_library, FcObjectSetCreate, 0)
LAZY_FUNCTION(fontconfig_library, FcObjectSetDestroy, 1)
LAZY_FUNCTION(fontconfig_library, FcPatternAddInteger, 3)
LAZY_FUNCTION(fontconfig_library, FcPatternAddString, 3)
LAZY_FUNCTION(fontconfig_library, FcPatternCreate, 0)
LAZY_FUNCTION(fontconfig_library, FcPatternDestroy, 1)
LAZY_FUNCTION(fontconfig_library, FcPatternGetCharSet, 4)
LAZY_FUNCTION(fontconfig_library, FcPatternGetString, 4)
