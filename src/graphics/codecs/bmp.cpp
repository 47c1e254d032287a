// BMP: the Windows and OS/2 headers; 1, 4, 8 and 24-bit rows, RLE8 and RLE4.
// Every field is read on its own, little-endian, so the layout of no C type
// matters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2;

[[noreturn]] void bad_image() { raise_error(ERR_BAD_IMAGE); }

uint32_t u16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t u32(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

struct BmpHeader {
    int64_t width, height;  // height below 0: rows top-down
    uint32_t bits, compression, colours;
    uint64_t palette_at;
    uint32_t entry_size, data_at;
};

BmpHeader read_header(const uint8_t* data, uint32_t length) {
    if (length < FILE_HEADER_SIZE + 4 || data[0] != 'B' || data[1] != 'M') bad_image();
    BmpHeader h{};
    h.data_at = u32(data + 10);
    const uint8_t* info = data + FILE_HEADER_SIZE;
    const uint32_t info_size = u32(info);
    if (info_size >= INFO_HEADER_SIZE) {
        if (length < FILE_HEADER_SIZE + INFO_HEADER_SIZE) bad_image();
        h.width = s32(info + 4);
        h.height = s32(info + 8);
        h.bits = u16(info + 14);
        h.compression = u32(info + 16);
        h.colours = u32(info + 32);
        if (h.colours == 0 && h.bits < 24) h.colours = 1u << h.bits;
        h.entry_size = 4;
    } else {
        if (length < FILE_HEADER_SIZE + 12) bad_image();
        h.width = u16(info + 4);
        h.height = u16(info + 6);
        h.bits = u16(info + 10);
        h.compression = BI_RGB;
        h.colours = h.bits < 24 ? 1u << h.bits : 0;
        h.entry_size = 3;
    }
    h.palette_at = uint64_t{FILE_HEADER_SIZE} + info_size;
    return h;
}

// The palette entries that exist; an index at or past `count` is malformed.
struct Palette {
    std::vector<uint32_t> colours;
    uint32_t count;
    uint32_t operator[](uint32_t index) const {
        if (index >= count) bad_image();
        return colours[index];
    }
};

Palette read_palette(const uint8_t* data, uint32_t length, const BmpHeader& h) {
    Palette palette{{}, h.colours};
    // Indexes are at most 8 bits: entries past 256 are never looked at.
    const uint32_t stored = std::min<uint32_t>(h.colours, 256);
    if (h.palette_at + uint64_t{stored} * h.entry_size > length) bad_image();
    palette.colours.resize(stored);
    for (uint32_t i = 0; i < stored; i++) {
        const uint8_t* e = data + h.palette_at + i * h.entry_size;
        palette.colours[i] = make_pixel(e[2], e[1], e[0]);
    }
    return palette;
}

uint64_t rows_walked = 0;

uint64_t row_bytes_of(const BmpHeader& h) { return (uint64_t(h.width) * h.bits + 31) / 32 * 4; }

// The caller has checked that the rows lie inside the data.
void plain_rows(const uint8_t* data, const BmpHeader& h, const Palette& palette, uint32_t* pixels) {
    const auto width = static_cast<uint32_t>(h.width);
    const auto rows = static_cast<uint32_t>(h.height < 0 ? -h.height : h.height);
    const uint64_t row_bytes = row_bytes_of(h);
    rows_walked += rows;
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = data + h.data_at + r * row_bytes;
        uint32_t* out = pixels + uint64_t{h.height < 0 ? r : rows - 1 - r} * width;
        for (uint32_t x = 0; x < width; x++) {
            switch (h.bits) {
            case 1: out[x] = palette[row[x >> 3] >> (7 - (x & 7)) & 1]; break;
            case 4: out[x] = palette[x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4]; break;
            case 8: out[x] = palette[row[x]]; break;
            default: out[x] = make_pixel(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            }
        }
    }
}

// Pairs of bytes: a run of one index (RLE4: two nibbles in turn), or an
// escape: end of line, end of image, or literal indexes padded to a whole
// 16-bit word. Rows are stored bottom-up. A run that goes past its row's end
// is cut there: some writers encode the row's padding too.
void rle_rows(const uint8_t* data, uint32_t length, const BmpHeader& h, const Palette& palette, uint32_t* pixels) {
    const bool nibbles = h.compression == BI_RLE4;
    const auto width = static_cast<uint32_t>(h.width);
    const auto rows = static_cast<uint32_t>(h.height);
    uint32_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        if (x >= width || y >= rows) bad_image();
        pixels[uint64_t{rows - 1 - y} * width + x++] = palette[index];
    };
    auto put_run = [&](uint32_t index) {
        if (y >= rows) bad_image();
        if (x < width) put(index);
    };
    uint64_t p = h.data_at;
    while (true) {
        if (p + 2 > length) {
            if (y >= rows) return;  // every row was given
            bad_image();
        }
        const uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; i++) put_run(nibbles ? (i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            y++;
            break;
        case 1: return;
        case 2: bad_image();  // deltas are not read
        default: {
            const uint32_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (p + bytes > length) bad_image();
            for (uint32_t i = 0; i < value; i++)
                put(nibbles ? (i & 1 ? data[p + i / 2] & 15 : data[p + i / 2] >> 4) : data[p + i]);
            p += (bytes + 1) & ~1u;
            break;
        }
        }
    }
}

}  // namespace

uint64_t bmp_rows_walked() { return rows_walked; }

Value* decode_bmp(const uint8_t* data, uint32_t length) {
    const BmpHeader h = read_header(data, length);
    if (h.width < 0) bad_image();
    const int64_t rows = h.height < 0 ? -h.height : h.height;
    if (uint64_t(h.width) * uint64_t(rows) > decode_pixel_limit()) bad_image();
    if (h.compression != BI_RGB && h.compression != BI_RLE8 && h.compression != BI_RLE4) bad_image();
    if (h.data_at > length) bad_image();
    const bool plain = h.compression == BI_RGB;
    // Checked before the image is made: the palette and plain rows must lie inside the data.
    if (plain && h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24) bad_image();
    if (plain && uint64_t{h.data_at} + row_bytes_of(h) * uint64_t(rows) > length) bad_image();
    if (!plain && h.height < 0) bad_image();
    const Palette palette = plain && h.bits == 24 ? Palette{{}, 0} : read_palette(data, length, h);
    GcHold hold;
    const Value image = *make_image(h.width, rows);
    // Rows without pixels are not walked: the height alone may say 2^31 - 1.
    if (h.width == 0 || rows == 0) return answer_value(image);
    if (plain) {
        plain_rows(data, h, palette, image_pixels(image));
    } else {
        rle_rows(data, length, h, palette, image_pixels(image));
    }
    return answer_value(image);
}

Series* encode_bmp(const Value& image) {
    const uint32_t width = image_width(image), height = image_height(image);
    refuse_empty_image(image);
    const uint64_t row_bytes = (3 * uint64_t{width} + 3) / 4 * 4;
    const uint64_t size = 54 + row_bytes * height;
    if (size > INT32_MAX) raise_error(ERR_NO_MEMORY);
    Series* out = make_series(static_cast<uint32_t>(size) + 1, 1);
    uint8_t* p = out->data;
    std::memset(p, 0, size + 1);
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<uint32_t>(size));
    put32(p + 10, 54);
    put32(p + 14, INFO_HEADER_SIZE);
    put32(p + 18, width);
    put32(p + 22, height);
    put16(p + 26, 1);
    put16(p + 28, 24);
    const uint32_t* pixels = image_pixels(image);
    for (uint32_t r = 0; r < height; r++) {
        uint8_t* row = p + 54 + (height - 1 - r) * row_bytes;
        const uint32_t* in = pixels + uint64_t{r} * width;
        for (uint32_t x = 0; x < width; x++) {
            row[3 * x] = static_cast<uint8_t>(in[x]);
            row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
    }
    out->tail = static_cast<uint32_t>(size);
    return out;
}
