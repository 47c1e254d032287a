// GIF: every image of the stream, LZW-decoded, interlaced rows in the four
// passes; extensions are skipped except the graphic control block, whose
// transparent index applies to the images after it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/codecs/codec_limits.h"
#include "graphics/codecs/codecs.h"
#include "runtime/errors.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"

namespace {

// Counts the six signature bytes too, so the flags sit at offset 10 and a global palette starts at
// 13.
constexpr uint32_t SCREEN_DESCRIPTOR_SIZE = 13;
constexpr uint32_t IMAGE_DESCRIPTOR_SIZE = 9;
// Codes grow to 12 bits at most, so every code that can be read indexes within the tables.
constexpr uint32_t MAX_CODES = 4096;

[[noreturn]] void bad_image() { raise_error(ERR_BAD_IMAGE); }

uint32_t u16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }

struct Stream {
    const uint8_t* data;
    uint32_t length;
    uint32_t pos;
    // The sum is taken in 64 bits, so a large n cannot wrap round and pass.
    bool has(uint64_t n) const { return pos + n <= length; }
};

// The data sub-blocks from the position, joined, up to the empty one (or the end of data).
std::vector<uint8_t> sub_blocks(Stream& s) {
    std::vector<uint8_t> out;
    while (s.has(1)) {
        const uint8_t n = s.data[s.pos++];
        if (n == 0) break;
        // A block cut off by the end of the file gives what is there: 200 announced with 50 left
        // yields 50 bytes.
        const uint32_t take = std::min<uint32_t>(n, s.length - s.pos);
        out.insert(out.end(), s.data + s.pos, s.data + s.pos + take);
        s.pos += take;
    }
    return out;
}

void skip_sub_blocks(Stream& s) {
    while (s.has(1)) {
        const uint8_t n = s.data[s.pos++];
        if (n == 0) break;
        s.pos = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s.pos} + n, s.length));
    }
}

// Codes of `width` bits, least significant bit first.
struct CodeReader {
    const std::vector<uint8_t>& bytes;
    uint64_t bit = 0;
    // Answers -1, consuming nothing, when fewer than width bits are left. Codes may straddle
    // bytes: with width 3, the byte 0x8C gives 4, then 1, and its top two bits become the low bits
    // of the third code.
    int32_t next(uint32_t width) {
        if (bit + width > uint64_t{bytes.size()} * 8) return -1;
        uint32_t code = 0;
        for (uint32_t i = 0; i < width; i++, bit++) code |= uint32_t{bytes[bit >> 3] >> (bit & 7) & 1u} << i;
        return static_cast<int32_t>(code);
    }
};

// The row of the n-th decoded row, in the passes of an interlaced image.
struct RowOrder {
    uint32_t height;
    bool interlaced;
    uint32_t pass = 0, row = 0;
    // Answers the next row to fill; height when there is none.
    uint32_t advance() {
        static const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        if (!interlaced) return ++row;
        // Passes without a row in a low image are stepped over. Height 10 gives 0, 8, 4, 2, 6, 1,
        // 3, 5, 7, 9, then 10 as the end.
        row += step[pass];
        while (row >= height && pass < 3) row = start[++pass];
        return row < height ? row : height;
    }
};

struct GifFrame {
    uint32_t width, height;
    bool interlaced;
    const uint8_t* palette;  // 3 bytes an entry
    uint32_t colours;
    int32_t transparent;     // a palette index, or -1
};

// Each table entry is a string kept as the code of its beginning (prefix) and its last index
// (suffix). Bad or exhausted codes end the decoding without an error: the pixels written so far
// stay and the rest are left untouched.
void lzw_decode(const GifFrame& f, uint8_t minimum, const std::vector<uint8_t>& bytes, uint32_t* pixels) {
    uint16_t prefix[MAX_CODES];
    uint8_t suffix[MAX_CODES];
    uint8_t stack[MAX_CODES + 1];
    const uint32_t clear = 1u << minimum, end = clear + 1;
    uint32_t width = minimum + 1, next = clear + 2;
    int32_t previous = -1;
    uint8_t first = 0;  // first index of the previous string
    for (uint32_t i = 0; i < clear; i++) {
        prefix[i] = 0;
        suffix[i] = static_cast<uint8_t>(i);
    }
    RowOrder order{f.height, f.interlaced};
    uint32_t x = 0, y = 0;
    const uint64_t total = uint64_t{f.width} * f.height;
    uint64_t written = 0;
    auto emit = [&](uint8_t index) {
        // The last string may be longer than the room left; this also keeps y from being used once
        // it equals the height.
        if (written >= total) return;
        uint32_t px = 0;
        // An index past the palette still takes up its place, as pixel 0, so the pixels after it
        // do not shift.
        if (index < f.colours) {
            const uint8_t* c = f.palette + 3 * index;
            px = make_pixel(c[0], c[1], c[2], index == f.transparent ? 255 : 0);
        }
        pixels[uint64_t{y} * f.width + x] = px;
        written++;
        if (++x == f.width) {
            x = 0;
            y = order.advance();
        }
    };
    CodeReader reader{bytes};
    while (written < total) {
        const int32_t read = reader.next(width);
        if (read < 0) return;
        const auto code = static_cast<uint32_t>(read);
        if (code == clear) {
            width = minimum + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        // A code equal to next is allowed: it names the string about to be added. Anything higher
        // refers to nothing.
        if (code == end || code > next) return;
        if (previous < 0) {
            // After a clear the first code must be a colour index.
            if (code >= clear) return;
            emit(static_cast<uint8_t>(code));
            previous = static_cast<int32_t>(code);
            first = static_cast<uint8_t>(code);
            continue;
        }
        uint32_t depth = 0;
        uint32_t c = code;
        // The string not yet in the table is the previous one followed by its own first index.
        // With minimum 2, the codes 4, 1, 6 clear the table, emit 1, then emit 1 1 and store that
        // as entry 6.
        if (code == next) {
            stack[depth++] = first;
            c = static_cast<uint32_t>(previous);
        }
        // The chain yields the last index first, so the stack turns it round. A prefix is always
        // lower than its entry and never the clear or end code, so the walk ends at a colour
        // index.
        while (c >= clear) {
            stack[depth++] = suffix[c];
            c = prefix[c];
        }
        stack[depth++] = static_cast<uint8_t>(c);
        first = static_cast<uint8_t>(c);
        while (depth) emit(stack[--depth]);
        // A full table takes no more entries; decoding goes on with 12-bit codes until a clear.
        if (next < MAX_CODES) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            next++;
            // The width grows as soon as next no longer fits: with minimum 2, adding entry 7 makes
            // next 8 and the width goes from 3 to 4.
            if (next == 1u << width && width < 12) width++;
        }
        previous = static_cast<int32_t>(code);
    }
}

}  // namespace

Value* decode_gif(const uint8_t* data, uint32_t length) {
    if (length < SCREEN_DESCRIPTOR_SIZE || (std::memcmp(data, "GIF87", 5) != 0 && std::memcmp(data, "GIF89", 5) != 0))
        bad_image();
    Stream s{data, length, SCREEN_DESCRIPTOR_SIZE};
    const uint8_t screen_flags = data[10];
    const uint8_t* global = nullptr;
    uint32_t global_colours = 0;
    if (screen_flags & 0x80) {
        // The low three bits give 2 to 256 colours: 0 means 2, 7 means 256.
        global_colours = 2u << (screen_flags & 7);
        if (!s.has(3 * global_colours)) bad_image();
        global = data + s.pos;
        s.pos += 3 * global_colours;
    }
    GcHold hold;
    const uint32_t depth = protect_depth();
    Series* frames = make_block(nullptr, 0);
    save_series(frames);
    int32_t transparent = -1;
    uint64_t pixels_announced = 0;
    while (s.has(1)) {
        const uint8_t kind = data[s.pos++];
        if (kind == ';') break;
        if (kind == '!') {
            if (!s.has(1)) break;
            const uint8_t label = data[s.pos++];
            // The position stays on the size byte, with flags at 1 and the index at 4 after it,
            // because skip_sub_blocks must start from that byte.
            if (label == 0xF9 && s.has(5) && data[s.pos] >= 4) {
                const uint8_t flags = data[s.pos + 1];
                transparent = flags & 1 ? data[s.pos + 4] : -1;
            }
            skip_sub_blocks(s);
            continue;
        }
        if (kind != ',') continue;  // a stray byte between blocks
        // A cut-off descriptor ends the reading but keeps the images already decoded, whereas a
        // missing palette or code size below refuses the whole file.
        if (!s.has(IMAGE_DESCRIPTOR_SIZE)) break;
        const uint8_t* d = data + s.pos;
        s.pos += IMAGE_DESCRIPTOR_SIZE;
        // The frame's offset on the screen, in the first four bytes, is not used: each image has
        // the size of its own frame.
        GifFrame f{u16(d + 4), u16(d + 6), (d[8] & 0x40) != 0, global, global_colours, transparent};
        if (d[8] & 0x80) {
            f.colours = 2u << (d[8] & 7);
            if (!s.has(3 * f.colours)) bad_image();
            f.palette = data + s.pos;
            s.pos += 3 * f.colours;
        }
        if (!f.palette) bad_image();
        if (!s.has(1)) bad_image();
        const uint8_t minimum = data[s.pos++];
        // Keeps the clear code at 256 or less, so that a colour index fits the byte-wide suffix
        // table.
        if (minimum < 1 || minimum > 8) bad_image();
        // Summed over the frames and checked before allocating, so many small frames cannot get
        // past the limit together.
        pixels_announced += uint64_t{f.width} * f.height;
        if (pixels_announced > decode_pixel_limit()) bad_image();
        const std::vector<uint8_t> bytes = sub_blocks(s);
        const Value image = *make_image(f.width, f.height);
        append_value(frames, image);
        lzw_decode(f, minimum, bytes, image_pixels(image));
        // Set when the index lies within the palette, whether or not a pixel uses it.
        if (f.transparent >= 0 && f.transparent < static_cast<int32_t>(f.colours))
            image_info(image)->flags = IMAGE_HAS_TRANSPARENCY;
    }
    restore_protect_depth(depth);
    if (frames->tail == 0) bad_image();
    // A single image is answered by itself, not as a block of one.
    if (frames->tail == 1) return answer_value(*block_at(frames, 0));
    Value block;
    set_series(block, T_BLOCK, series_id(frames));
    return answer_value(block);
}
