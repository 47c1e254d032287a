// Line ends of text read whole: CR LF, LF CR and a lone CR each become one
// LF, in place; a NUL is stored after the result, whose length is answered.
#pragma once
#include <cstdint>

uint32_t normalize_line_ends(uint8_t* bytes, uint32_t length);

// The same over text that arrives in parts: with more to come, a CR or LF
// that ends the bytes may pair with the next part's first byte, so it is
// left unconverted; `used` tells how many input bytes were converted, and
// the bytes from there on are to be converted again with the next part. No
// NUL is stored.
uint32_t normalize_line_ends_part(uint8_t* bytes, uint32_t length, bool more, uint32_t& used);
