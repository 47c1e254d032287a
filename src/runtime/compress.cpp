// Packing and unpacking through zlib. The length trailer is never trusted: it
// bounds the output and must match what the stream really holds.
#include "runtime/compress.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t TRAILER_BYTES = 4;
// Deflate cannot expand a byte into more than 1032 (two one-bit codes per
// 258-byte match); a trailer announcing more than that is forged.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;
constexpr uint32_t FIRST_OUTPUT_ROOM = 1u << 20;
constexpr uint32_t MAX_OUTPUT_GROWTH = 1u << 28;

[[noreturn]] void raise_zlib_error(int code) {
    if (code == Z_MEM_ERROR || code == Z_BUF_ERROR) raise_error(ERR_NO_MEMORY);
    Value arg;
    set_integer(arg, code);
    raise_error_arg(ERR_BAD_PRESS, arg);
}

Series* pack(const uint8_t* data, uint32_t n) {
    const uint64_t area = n <= 10000 ? uint64_t{n} + 1024 : uint64_t{n} * 11 / 10;
    if (area + TRAILER_BYTES + 1 > INT32_MAX) raise_error(ERR_NO_MEMORY);
    // The work area is sized for the worst case; the result is made to measure.
    const std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[area + TRAILER_BYTES]);
    if (!work) raise_error(ERR_NO_MEMORY);
    uLongf produced = static_cast<uLongf>(area);
    const int r = compress2(work.get(), &produced, data, n, Z_DEFAULT_COMPRESSION);
    if (r != Z_OK) raise_zlib_error(r);
    for (uint32_t i = 0; i < TRAILER_BYTES; i++) work[produced + i] = static_cast<uint8_t>(n >> (8 * i));
    return make_bytes(work.get(), static_cast<uint32_t>(produced) + TRAILER_BYTES);
}

constexpr uint32_t ZLIB_HEADER_BYTES = 2;
constexpr uint32_t ZLIB_CHECK_BYTES = 4;

// Whether the stream opens with a zlib header that raw inflating may step over:
// deflate, a window zlib accepts, no preset dictionary, a valid check.
bool plain_zlib_header(const uint8_t* data, uint32_t n) {
    if (n < ZLIB_HEADER_BYTES + ZLIB_CHECK_BYTES) return false;
    const uint8_t method = data[0], flags = data[1];
    return (method & 0x0F) == Z_DEFLATED && (method >> 4) <= 7 && !(flags & 0x20) && (method * 256 + flags) % 31 == 0;
}

struct Inflater {
    z_stream stream{};
    // raw: the deflate data alone, without header or check.
    explicit Inflater(bool raw) {
        const int r = raw ? inflateInit2(&stream, -MAX_WBITS) : inflateInit(&stream);
        if (r != Z_OK) raise_zlib_error(r);
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// `checked`: the stream's Adler-32 is verified. Without, the zlib header and
// check are stepped over and only the deflate data is inflated; the data must
// still be well formed, end where the check begins and give the announced length.
Series* unpack(const uint8_t* data, uint32_t n, bool checked) {
    if (n < TRAILER_BYTES) raise_zlib_error(Z_DATA_ERROR);
    uint32_t stream_bytes = n - TRAILER_BYTES;
    uint32_t expected = 0;
    for (uint32_t i = 0; i < TRAILER_BYTES; i++) expected |= uint32_t{data[stream_bytes + i]} << (8 * i);
    if (expected > uint64_t{stream_bytes} * MAX_INFLATE_RATIO) raise_zlib_error(Z_DATA_ERROR);
    if (uint64_t{expected} + 2 > INT32_MAX) raise_error(ERR_NO_MEMORY);
    if (!checked) {
        if (!plain_zlib_header(data, stream_bytes)) raise_zlib_error(Z_DATA_ERROR);
        data += ZLIB_HEADER_BYTES;
        stream_bytes -= ZLIB_HEADER_BYTES + ZLIB_CHECK_BYTES;
    }

    Inflater z(!checked);
    z.stream.next_in = const_cast<Bytef*>(data);
    z.stream.avail_in = stream_bytes;
    // One byte of room past the announced length shows a stream that holds more.
    const uint32_t limit = expected + 1;
    Series* out = make_series(std::min(limit, FIRST_OUTPUT_ROOM) + 1, 1);
    for (;;) {
        if (out->rest - out->tail <= 1) {
            const uint32_t growth = std::clamp(out->tail, FIRST_OUTPUT_ROOM, MAX_OUTPUT_GROWTH);
            extend_series(out, std::min(growth, limit - out->tail));
        }
        const uint32_t room = std::min(out->rest - out->tail - 1, limit - out->tail);
        z.stream.next_out = bytes_at(out, out->tail);
        z.stream.avail_out = room;
        const int r = inflate(&z.stream, Z_NO_FLUSH);
        out->tail += room - z.stream.avail_out;
        if (out->tail > expected) raise_error(ERR_NO_MEMORY);
        if (r == Z_STREAM_END) break;
        if (r == Z_OK) continue;
        // A stream that ends early (no progress, input used up) or wants a
        // dictionary is as bad as corrupt data.
        raise_zlib_error(r == Z_BUF_ERROR || r == Z_NEED_DICT ? Z_DATA_ERROR : r);
    }
    if (out->tail != expected || (!checked && z.stream.avail_in != 0)) raise_zlib_error(Z_DATA_ERROR);
    term_series(out);
    return out;
}

}  // namespace

Series* zlib_press(const Series* series, uint32_t index, bool compress) {
    GcHold hold;
    const uint32_t n = units_left(series, index);
    const uint8_t* data = bytes_at(series, std::min(index, series->tail));
    return compress ? pack(data, n) : unpack(data, n, true);
}

// The packed scripts are the program's own data, built with it: their check
// would only guard against a damaged executable, at the cost of a pass over
// every unpacked byte at each start.
Series* decompress_script(const Series* packed) {
    GcHold hold;
    return unpack(packed->data, packed->tail, false);
}
