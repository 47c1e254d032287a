/*
 * Joins the codecs to the runtime: provide_image_codecs puts the decoders and encoders into the
 * runtime's table, and the pixel limit kept here is read afresh at each check a decoder makes, so
 * a changed limit holds from the next check on.
 */
#include "graphics/codecs/codec_limits.h"

#include "graphics/codecs/codecs.h"
#include "runtime/errors.h"
#include "runtime/image_codecs.h"
#include "runtime/image_pixels.h"
#include "runtime/natives/load.h"

namespace {

uint64_t pixel_limit = DEFAULT_DECODE_PIXEL_LIMIT;

}  // namespace

uint64_t decode_pixel_limit() { return pixel_limit; }
void set_decode_pixel_limit(uint64_t pixels) { pixel_limit = pixels; }

// One side of zero is enough to refuse: a 0 by 5 image raises with the pair 0x5.
void refuse_empty_image(const Value& image) {
    if (image_width(image) > 0 && image_height(image) > 0) return;
    Value size;
    set_pair(size, static_cast<int32_t>(image_width(image)), static_cast<int32_t>(image_height(image)));
    raise_invalid_arg(size);
}

void provide_image_codecs() {
    // Field by field: the sound device fills the WAV entry of the same table.
    image_codecs.decode_bmp = decode_bmp;
    image_codecs.decode_gif = decode_gif;
    image_codecs.decode_png = decode_png_value;
    image_codecs.decode_jpeg = decode_jpeg_value;
    image_codecs.encode_bmp = encode_bmp;
    image_codecs.encode_png = encode_png;
    image_encoder = [](const Value& image, bool png) { return png ? encode_png(image) : encode_bmp(image); };
}
