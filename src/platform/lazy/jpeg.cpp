// libjpeg: the JPEG decoder.
#include "platform/lazy_library.h"

#include <cstdio>
#include <jpeglib.h>

// Forwards the decoder's calls through jpeg_library; jpeg_CreateDecompress is the real function
// behind the header's jpeg_create_decompress macro.
LAZY_FUNCTION(jpeg_library, jpeg_CreateDecompress, 3)
LAZY_FUNCTION(jpeg_library, jpeg_destroy_decompress, 1)
LAZY_FUNCTION(jpeg_library, jpeg_mem_src, 3)
LAZY_FUNCTION(jpeg_library, jpeg_read_header, 2)
LAZY_FUNCTION(jpeg_library, jpeg_read_scanlines, 3)
LAZY_FUNCTION(jpeg_library, jpeg_start_decompress, 1)
LAZY_FUNCTION(jpeg_library, jpeg_std_error, 1)
