/*
 * Picks a decoder by the leading bytes of the data and runs it. The kind found selects an entry of
 * the shared codec table, which must be filled before a decode can succeed.
 */
#include "runtime/image_codecs.h"

#include <cstring>

#include "runtime/errors.h"

ImageCodecs image_codecs{};

// Each length test comes before its comparison, so short or empty data is never read past its end.
// The first match wins.
MediaKind media_kind(const uint8_t* p, uint32_t n) {
    static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 2 && std::memcmp(p, "BM", 2) == 0) return MediaKind::BMP;
    if (n >= 2 && std::memcmp(p, "GI", 2) == 0) return MediaKind::GIF;
    if (n >= 8 && std::memcmp(p + 6, "JF", 2) == 0) return MediaKind::JPEG;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return MediaKind::JPEG;
    if (n >= 8 && std::memcmp(p, png, 8) == 0) return MediaKind::PNG;
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) return MediaKind::WAV;
    return MediaKind::NONE;
}

Value* decode_image_data(const uint8_t* data, uint32_t length, const Value& source) {
    Value* (*decoder)(const uint8_t*, uint32_t) = nullptr;
    switch (media_kind(data, length)) {
    case MediaKind::BMP: decoder = image_codecs.decode_bmp; break;
    case MediaKind::GIF: decoder = image_codecs.decode_gif; break;
    case MediaKind::JPEG: decoder = image_codecs.decode_jpeg; break;
    case MediaKind::PNG: decoder = image_codecs.decode_png; break;
    case MediaKind::WAV: decoder = image_codecs.decode_wav; break;
    default: break;
    }
    // Unrecognised data and an unfilled table entry both arrive here as null.
    if (!decoder) raise_error_arg(ERR_FEATURE_NA, source);
    return decoder(data, length);
}
