/*
 * Drives one zlib stream, deflating or inflating, and hands its output to the caller's sink in
 * runs of at most 4096 bytes. A stream is opened, written in pieces, finished and then closed;
 * writes and the finish of a compression share one loop that goes on until zlib has no more to
 * give for its input. What must last between calls lives in the PressStream, so the pieces may be
 * cut anywhere, even inside the trailer.
 */
#include "host/devices/press_stream.h"

#include <cstring>

namespace {

constexpr uint32_t STEP_AREA = 4096;
constexpr uint32_t TRAILER = 4;

// Runs zlib over the bytes; output goes through a fixed area to the sink.
PressResult step(PressStream& s, const uint8_t* bytes, uint32_t n, bool finish, const PressSink& sink) {
    uint8_t area[STEP_AREA];
    s.z.next_in = const_cast<Bytef*>(bytes);
    s.z.avail_in = n;
    for (;;) {
        s.z.next_out = area;
        s.z.avail_out = STEP_AREA;
        const int r = s.compressing ? deflate(&s.z, finish ? Z_FINISH : Z_NO_FLUSH)
                                    : s.ended ? Z_STREAM_END : inflate(&s.z, Z_NO_FLUSH);
        const uint32_t made = STEP_AREA - s.z.avail_out;
        if (made) {
            sink.put(sink.context, area, made);
            if (!s.compressing) s.produced += made;
        }
        // Z_BUF_ERROR only says that no progress was possible, as when the round before filled the
        // area exactly and nothing was left.
        if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) return PRESS_NO_MEMORY;
        if (s.compressing) {
            // A full area may mean that more output waits inside zlib, so a plain write ends only
            // once the input is used up and the area has room left.
            if (finish ? r == Z_STREAM_END : s.z.avail_in == 0 && s.z.avail_out != 0) return PRESS_OK;
            continue;
        }
        if (r == Z_STREAM_END) {
            s.ended = true;
            return s.z.avail_in ? PRESS_BAD_DATA : PRESS_OK;
        }
        if (s.z.avail_in == 0 && s.z.avail_out != 0) return PRESS_OK;
        if (r == Z_BUF_ERROR && s.z.avail_out != 0) return PRESS_NO_MEMORY;
    }
}

}  // namespace

bool press_open(PressStream& s, bool compressing, bool packed) {
    // The old state is overwritten, so a stream still open in s has to be closed first, or its
    // zlib memory is lost.
    s = PressStream{};
    s.compressing = compressing;
    s.packed = packed;
    return (compressing ? deflateInit(&s.z, Z_DEFAULT_COMPRESSION) : inflateInit(&s.z)) == Z_OK;
}

PressResult press_write(PressStream& s, const uint8_t* bytes, uint32_t n, const PressSink& sink) {
    if (s.compressing) {
        s.input += n;
        return step(s, bytes, n, false, sink);
    }
    if (!s.packed) return step(s, bytes, n, false, sink);
    if (s.held_count + n <= TRAILER) {
        std::memcpy(s.held + s.held_count, bytes, n);
        s.held_count += n;
        return PRESS_OK;
    }
    // Of the held bytes and the new ones, all but the last four go to zlib.
    const uint32_t feed = s.held_count + n - TRAILER;
    // With 4 bytes held and 1 new, feed is 1: the oldest held byte goes to zlib, and the other
    // three are held with the new one.
    const uint32_t from_held = feed < s.held_count ? feed : s.held_count;
    if (from_held) {
        const PressResult r = step(s, s.held, from_held, false, sink);
        if (r != PRESS_OK) return r;
    }
    uint8_t keep[TRAILER];
    uint32_t k = 0;
    for (uint32_t i = from_held; i < s.held_count; i++) keep[k++] = s.held[i];
    const uint32_t from_bytes = feed - from_held;
    const PressResult r = step(s, bytes, from_bytes, false, sink);
    std::memcpy(keep + k, bytes + from_bytes, n - from_bytes);
    std::memcpy(s.held, keep, TRAILER);
    s.held_count = TRAILER;
    return r;
}

PressResult press_finish(PressStream& s, const PressSink& sink) {
    if (s.compressing) {
        const PressResult r = step(s, nullptr, 0, true, sink);
        if (r != PRESS_OK || !s.packed) return r;
        // Lowest byte first: 300 input bytes give 44, 1, 0, 0.
        const uint8_t trailer[TRAILER] = {static_cast<uint8_t>(s.input), static_cast<uint8_t>(s.input >> 8),
                                          static_cast<uint8_t>(s.input >> 16), static_cast<uint8_t>(s.input >> 24)};
        sink.put(sink.context, trailer, TRAILER);
        return PRESS_OK;
    }
    if (!s.ended) return PRESS_UNFINISHED;
    if (!s.packed) return PRESS_OK;
    const uint32_t length = s.held[0] | uint32_t{s.held[1]} << 8 | uint32_t{s.held[2]} << 16 | uint32_t{s.held[3]} << 24;
    return s.held_count == TRAILER && length == s.produced ? PRESS_OK : PRESS_BAD_DATA;
}

void press_close(PressStream& s) {
    if (s.compressing)
        deflateEnd(&s.z);
    else
        inflateEnd(&s.z);
}
