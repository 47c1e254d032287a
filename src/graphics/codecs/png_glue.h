/* libpng behind a C boundary: its error exit long-jumps, so every call into
   it sits in png_glue.c, which answers a status instead. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PNG_GLUE_OK = 0, PNG_GLUE_FAILED = 1 };

typedef struct PngReader PngReader;

/* What the header says, and the row layout after the reader's transforms:
   8-bit rows B, G, R, A (A 0 when opaque), 16-bit rows R, G, B, A
   (samples big-endian, A 65535 when opaque). */
typedef struct {
    uint32_t width, height;
    int bit_depth, color_type, interlaced;
    int channels;        /* of the file */
    int out_depth;       /* 8 or 16 */
    int opaque;          /* no alpha channel and no tRNS */
    size_t out_row_bytes;
} PngHeader;

PngReader* png_glue_open(const uint8_t* data, size_t length); /* null when out of memory */
/* The header fields first; then, once the caller has accepted the size, the
   transforms and the row layout (the row buffers are allocated then). */
int png_glue_read_header(PngReader* reader, PngHeader* header);
int png_glue_prepare_rows(PngReader* reader, PngHeader* header);
/* rows: height pointers of out_row_bytes each; interlaced files fill them pass by pass. */
int png_glue_read_rows(PngReader* reader, uint8_t** rows);
void png_glue_close(PngReader* reader);

/* One row of the image, RGB or RGBA 8-bit, written by the caller; it must not fail. */
typedef void (*PngRowSource)(void* context, uint32_t y, uint8_t* row);
/* A PNG of colour type 6 (alpha) or 2, filter none, default level, IDAT
   chunks of 65,536 bytes, the tEXt chunk given. *out is malloc'd. */
int png_glue_encode(uint32_t width, uint32_t height, int alpha, PngRowSource source, void* context,
                    const char* text_key, const char* text, uint8_t** out, size_t* out_length);

#ifdef __cplusplus
}
#endif
