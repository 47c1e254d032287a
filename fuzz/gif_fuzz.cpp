// The GIF decoder on arbitrary bytes.
#include "codec_fuzz.h"

Value* fuzzed_decoder(const uint8_t* data, uint32_t length) { return decode_gif(data, length); }
