/* libpng reports errors by long-jumping out of its error function. A jump
   across C++ frames would skip their destructors, so the setjmp and every
   libpng call live here, in C, and each entry point answers a status that
   the C++ side turns into an error after destroying the library state. */
#include "graphics/codecs/png_glue.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

struct PngReader {
    png_structp png;
    png_infop info;
    const uint8_t* data;
    size_t length, pos;
};

static void glue_error(png_structp png, png_const_charp message) {
    (void)message;
    png_longjmp(png, 1);
}

static void glue_warning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

static void read_memory(png_structp png, png_bytep out, size_t n) {
    struct PngReader* r = (struct PngReader*)png_get_io_ptr(png);
    if (n > r->length - r->pos) png_error(png, "truncated");
    memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

PngReader* png_glue_open(const uint8_t* data, size_t length) {
    struct PngReader* r = (struct PngReader*)calloc(1, sizeof *r);
    if (!r) return NULL;
    r->data = data;
    r->length = length;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, glue_error, glue_warning);
    if (r->png) r->info = png_create_info_struct(r->png);
    if (!r->png || !r->info) {
        png_glue_close(r);
        return NULL;
    }
    png_set_read_fn(r->png, r, read_memory);
    return r;
}

int png_glue_read_header(PngReader* r, PngHeader* h) {
    if (setjmp(png_jmpbuf(r->png))) return PNG_GLUE_FAILED;
    /* CRCs are not checked: a damaged ancillary or critical chunk is used as it is. */
    png_set_crc_action(r->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_user_limits(r->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(r->png, r->info);
    h->width = png_get_image_width(r->png, r->info);
    h->height = png_get_image_height(r->png, r->info);
    h->bit_depth = png_get_bit_depth(r->png, r->info);
    h->color_type = png_get_color_type(r->png, r->info);
    h->interlaced = png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE;
    h->channels = png_get_channels(r->png, r->info);
    return PNG_GLUE_OK;
}

int png_glue_prepare_rows(PngReader* r, PngHeader* h) {
    if (setjmp(png_jmpbuf(r->png))) return PNG_GLUE_FAILED;
    const int has_trns = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    png_set_expand(r->png);
    if (!(h->color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r->png);
    /* 8-bit rows come out in the pixels' own byte order, B, G, R; without
       transparency the fourth byte is a T of 0 and the rows are pixels as they stand. */
    h->opaque = !(h->color_type & PNG_COLOR_MASK_ALPHA) && !has_trns;
    if (h->bit_depth != 16) png_set_bgr(r->png);
    if (h->opaque) png_set_add_alpha(r->png, h->bit_depth == 16 ? 0xFFFF : 0, PNG_FILLER_AFTER);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    h->out_depth = png_get_bit_depth(r->png, r->info);
    h->out_row_bytes = png_get_rowbytes(r->png, r->info);
    if (png_get_channels(r->png, r->info) != 4) return PNG_GLUE_FAILED;
    return PNG_GLUE_OK;
}

int png_glue_read_rows(PngReader* r, uint8_t** rows) {
    if (setjmp(png_jmpbuf(r->png))) return PNG_GLUE_FAILED;
    png_read_image(r->png, rows);
    return PNG_GLUE_OK;
}

void png_glue_close(PngReader* r) {
    if (!r) return;
    if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : NULL, NULL);
    free(r);
}

/* ---- encoding ---- */

struct Output {
    uint8_t* bytes;
    size_t length, room;
    int failed;
};

static void write_memory(png_structp png, png_bytep data, size_t n) {
    struct Output* o = (struct Output*)png_get_io_ptr(png);
    if (n > o->room - o->length) {
        size_t room = o->room ? o->room : 65536;
        while (room - o->length < n) room *= 2;
        uint8_t* bigger = (uint8_t*)realloc(o->bytes, room);
        if (!bigger) png_error(png, "out of memory");
        o->bytes = bigger;
        o->room = room;
    }
    memcpy(o->bytes + o->length, data, n);
    o->length += n;
}

static void flush_memory(png_structp png) { (void)png; }

static int encode_rows(png_structp png, png_infop info, uint32_t width, uint32_t height, int alpha,
                       PngRowSource source, void* context, const char* key, const char* text, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return PNG_GLUE_FAILED;
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(png, 65536);
    png_text chunk;
    memset(&chunk, 0, sizeof chunk);
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = (png_charp)key;
    chunk.text = (png_charp)text;
    chunk.text_length = strlen(text);
    png_set_text(png, info, &chunk, 1);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) {
        source(context, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return PNG_GLUE_OK;
}

int png_glue_encode(uint32_t width, uint32_t height, int alpha, PngRowSource source, void* context,
                    const char* text_key, const char* text, uint8_t** out, size_t* out_length) {
    /* Room for the rows stored as they are (deflate's worst case, a few bytes
       in 16 K more) and the chunks around them, so that the output is never
       moved while it grows; pages never written cost nothing. */
    const size_t rows = (size_t)height * ((size_t)width * (alpha ? 4 : 3) + 1);
    struct Output o = {NULL, 0, 0, 0};
    o.room = rows + rows / 1024 + 65536;
    o.bytes = (uint8_t*)malloc(o.room);
    if (!o.bytes) o.room = 0;
    uint8_t* row = (uint8_t*)malloc((size_t)width * 4 + 1);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, glue_error, glue_warning);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    int status = PNG_GLUE_FAILED;
    if (row && png && info) {
        png_set_write_fn(png, &o, write_memory, flush_memory);
        status = encode_rows(png, info, width, height, alpha, source, context, text_key, text, row);
    }
    if (png) png_destroy_write_struct(&png, info ? &info : NULL);
    free(row);
    if (status != PNG_GLUE_OK) {
        free(o.bytes);
        return status;
    }
    *out = o.bytes;
    *out_length = o.length;
    return PNG_GLUE_OK;
}
