// FreeType: glyphs of face fonts and of drawn text.
#include "platform/lazy_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// Forwards the FreeType calls for faces, sizes, glyphs and kerning through freetype_library.
// FreeType does not copy the bytes given to FT_New_Memory_Face, so they must stay in place until
// FT_Done_Face.
LAZY_FUNCTION(freetype_library, FT_Attach_File, 2)
LAZY_FUNCTION(freetype_library, FT_Done_Face, 1)
LAZY_FUNCTION(freetype_library, FT_Done_FreeType, 1)
LAZY_FUNCTION(freetype_library, FT_Get_Char_Index, 2)
LAZY_FUNCTION(freetype_library, FT_Get_Kerning, 5)
LAZY_FUNCTION(freetype_library, FT_Init_FreeType, 1)
LAZY_FUNCTION(freetype_library, FT_Load_Glyph, 3)
LAZY_FUNCTION(freetype_library, FT_New_Face, 4)
LAZY_FUNCTION(freetype_library, FT_New_Memory_Face, 5)
LAZY_FUNCTION(freetype_library, FT_Render_Glyph, 2)
LAZY_FUNCTION(freetype_library, FT_Select_Charmap, 2)
LAZY_FUNCTION(freetype_library, FT_Set_Char_Size, 5)
LAZY_FUNCTION(freetype_library, FT_Set_Pixel_Sizes, 3)
