/* libjpeg's error exit may not return to the library. A long jump across
   C++ frames would skip their destructors, so the setjmp and every libjpeg
   call live here, in C, and each entry point answers a status that the C++
   side turns into an error after destroying the decompressor. */
#include "graphics/codecs/jpeg_glue.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

struct JpegReader {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr error;
    struct jpeg_progress_mgr progress;
    jmp_buf exit;
    const uint8_t* data;
    size_t length;
    int max_scans;
};

static void glue_error_exit(j_common_ptr cinfo) {
    struct JpegReader* r = (struct JpegReader*)cinfo->client_data;
    longjmp(r->exit, 1);
}

static void glue_output_message(j_common_ptr cinfo) { (void)cinfo; }

static void glue_reset(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

/* A stream of many tiny scans would keep a progressive decode going without end. */
static void glue_progress(j_common_ptr cinfo) {
    struct JpegReader* r = (struct JpegReader*)cinfo->client_data;
    if (r->cinfo.input_scan_number > r->max_scans) longjmp(r->exit, 1);
}

static int create(struct JpegReader* r, long max_memory) {
    if (setjmp(r->exit)) return JPEG_GLUE_FAILED;
    jpeg_create_decompress(&r->cinfo);
    r->cinfo.mem->max_memory_to_use = max_memory;
    r->progress.progress_monitor = glue_progress;
    r->cinfo.progress = &r->progress;
    return JPEG_GLUE_OK;
}

JpegReader* jpeg_glue_open(const uint8_t* data, size_t length, int max_scans, long max_memory) {
    struct JpegReader* r = (struct JpegReader*)calloc(1, sizeof *r);
    if (!r) return NULL;
    r->data = data;
    r->length = length;
    r->max_scans = max_scans;
    r->cinfo.err = jpeg_std_error(&r->error);
    r->error.error_exit = glue_error_exit;
    r->error.output_message = glue_output_message;
    r->error.reset_error_mgr = glue_reset;
    r->cinfo.client_data = r;
    if (create(r, max_memory) != JPEG_GLUE_OK) {
        jpeg_destroy_decompress(&r->cinfo);
        free(r);
        return NULL;
    }
    return r;
}

int jpeg_glue_read_header(JpegReader* r, uint32_t* width, uint32_t* height, int* components) {
    if (setjmp(r->exit)) return JPEG_GLUE_FAILED;
    /* The whole buffer at once; asked for more, the source warns and
       supplies an end-of-image marker, so a cut-off file decodes as far as it goes. */
    jpeg_mem_src(&r->cinfo, r->data, (unsigned long)r->length);
    jpeg_read_header(&r->cinfo, TRUE);
    *width = r->cinfo.image_width;
    *height = r->cinfo.image_height;
    *components = r->cinfo.num_components;
    return JPEG_GLUE_OK;
}

int jpeg_glue_decode(JpegReader* r, uint8_t* pixels, size_t stride) {
    if (setjmp(r->exit)) return JPEG_GLUE_FAILED;
    /* libjpeg turns YCCK into CMYK itself. */
    r->cinfo.out_color_space = r->cinfo.num_components == 4 ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&r->cinfo);
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        JSAMPROW rows[4];
        const JDIMENSION first = r->cinfo.output_scanline;
        for (int i = 0; i < 4; i++) {
            const JDIMENSION y = first + i < r->cinfo.output_height ? first + i : r->cinfo.output_height - 1;
            rows[i] = pixels + (size_t)y * stride;
        }
        if (jpeg_read_scanlines(&r->cinfo, rows, 4) == 0) break;
    }
    return JPEG_GLUE_OK;
}

void jpeg_glue_close(JpegReader* r) {
    if (!r) return;
    jpeg_destroy_decompress(&r->cinfo);
    free(r);
}
