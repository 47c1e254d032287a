#include "graphics/codecs/codec_limits.h"

#include "graphics/codecs/codecs.h"
#include "runtime/image_codecs.h"
#include "runtime/natives/load.h"

namespace {

uint64_t pixel_limit = DEFAULT_DECODE_PIXEL_LIMIT;

}  // namespace

uint64_t decode_pixel_limit() { return pixel_limit; }
void set_decode_pixel_limit(uint64_t pixels) { pixel_limit = pixels; }

void provide_image_codecs() {
    image_codecs = ImageCodecs{decode_bmp, decode_gif, decode_png_value, decode_jpeg_value, encode_bmp, encode_png};
    image_encoder = [](const Value& image, bool png) { return png ? encode_png(image) : encode_bmp(image); };
}
