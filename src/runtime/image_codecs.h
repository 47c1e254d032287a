// The image formats that load and save reach. The graphical system owns the
// codecs and fills this table at start-up; an empty entry is error 328.
#pragma once
#include <cstdint>

#include "runtime/series.h"

struct ImageCodecs {
    // Each decoder takes the bytes of a file and answers a new image (GIF: an
    // image or a block of them) in the shared result cell; malformed data is 516.
    Value* (*decode_bmp)(const uint8_t* data, uint32_t length);
    Value* (*decode_gif)(const uint8_t* data, uint32_t length);
    Value* (*decode_png)(const uint8_t* data, uint32_t length);
    Value* (*decode_jpeg)(const uint8_t* data, uint32_t length);
    // The whole image, whatever its position, as a new binary! series.
    Series* (*encode_bmp)(const Value& image);
    Series* (*encode_png)(const Value& image);
    // WAV data as a new sound object; the sound device fills it.
    Value* (*decode_wav)(const uint8_t* data, uint32_t length);
};
extern ImageCodecs image_codecs;

// What the first bytes of data name.
enum class MediaKind { NONE, BMP, GIF, JPEG, PNG, WAV };
MediaKind media_kind(const uint8_t* data, uint32_t length);
// The data decoded into an image value (a sound object for WAV data): 328
// for a format whose decoder is not there.
Value* decode_image_data(const uint8_t* data, uint32_t length, const Value& source);
