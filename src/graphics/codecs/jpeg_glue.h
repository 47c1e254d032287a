/* libjpeg behind a C boundary: its error exit must not return, so it
   long-jumps inside jpeg_glue.c, which answers a status instead. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { JPEG_GLUE_OK = 0, JPEG_GLUE_FAILED = 1 };

typedef struct JpegReader JpegReader;

JpegReader* jpeg_glue_open(const uint8_t* data, size_t length, int max_scans, long max_memory); /* null: no memory */
int jpeg_glue_read_header(JpegReader* reader, uint32_t* width, uint32_t* height, int* components);
/* Decompresses into rows of 4 bytes a pixel, `stride` bytes apart: B, G, R
   and a filler byte, or C, M, Y, K for four components (CMYK and YCCK). */
int jpeg_glue_decode(JpegReader* reader, uint8_t* pixels, size_t stride);
void jpeg_glue_close(JpegReader* reader);

#ifdef __cplusplus
}
#endif
