// What the decoders accept before they allocate: a header may announce any
// size, and a few bytes must not make the program reserve gigabytes.
#pragma once
#include <cstdint>

// The most pixels a file may announce (GIF: over all its frames). Tests and
// fuzz targets lower it; above it a decoder raises 516.
constexpr uint64_t DEFAULT_DECODE_PIXEL_LIMIT = uint64_t{1} << 27;
uint64_t decode_pixel_limit();
void set_decode_pixel_limit(uint64_t pixels);

// The rows of stored pixels the BMP decoder has walked since the program
// started: tests read it to see that a header announcing rows without
// pixels costs no work.
uint64_t bmp_rows_walked();

// Deflate expands at most about 1032 to 1: rows that the IDAT bytes of a PNG
// cannot hold mark a malformed file.
constexpr uint64_t INFLATE_MAX_RATIO = 1032;
// A progressive JPEG past this many scans is taken as malformed.
constexpr int JPEG_MAX_SCANS = 500;
// The memory libjpeg may take for one image.
constexpr long JPEG_MAX_MEMORY = 1L << 30;
