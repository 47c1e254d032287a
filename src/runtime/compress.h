// The packed form: a zlib stream followed by the uncompressed length as 4 bytes,
// little-endian. compress and decompress, and the unpacking of embedded scripts.
#pragma once
#include <cstdint>

#include "runtime/series.h"

// Packs (compress = true) or unpacks the bytes of `series` from `index` to its tail
// into a new byte series. Raises 316 or 321 on failure.
Series* zlib_press(const Series* series, uint32_t index, bool compress);

Series* decompress_script(const Series* packed);
