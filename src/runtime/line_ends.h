// Line ends of text read whole: CR LF, LF CR and a lone CR each become one
// LF, in place; a NUL is stored after the result, whose length is answered.
#pragma once
#include <cstdint>

uint32_t normalize_line_ends(uint8_t* bytes, uint32_t length);
