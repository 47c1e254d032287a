// The BMP, GIF, PNG and JPEG decoders and the BMP and PNG encoders. Each
// decoder takes the bytes of a file and answers a new image in the shared
// result cell (GIF: a block of images when the file holds several);
// malformed data is error 516. The PNG encoder's failures are 316.
#pragma once
#include <cstdint>

#include "runtime/series.h"

Value* decode_bmp(const uint8_t* data, uint32_t length);
Value* decode_gif(const uint8_t* data, uint32_t length);
Value* decode_png_value(const uint8_t* data, uint32_t length);
Value* decode_jpeg_value(const uint8_t* data, uint32_t length);
Series* encode_bmp(const Value& image);
Series* encode_png(const Value& image);

// An image with no pixels makes no file a reader accepts: error 305 naming its size.
void refuse_empty_image(const Value& image);

// Fills the runtime's codec table, so that load and save reach these.
void provide_image_codecs();
