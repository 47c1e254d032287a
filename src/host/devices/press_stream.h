// A zlib stream fed in pieces, for the compress port. With the packed form
// (that of `compress`), compressing appends the 4-byte length trailer at the
// finish, and inflating holds the last four bytes seen back from zlib, since
// they may be the trailer, and checks them against the output at the finish.
#pragma once
#include <zlib.h>

#include <cstdint>

// Receives each run of output bytes.
struct PressSink {
    void (*put)(void* context, const uint8_t* bytes, uint32_t n);
    void* context;
};

enum PressResult : int {
    PRESS_OK = 0,
    PRESS_NO_MEMORY,   // zlib failed (or found data it cannot use)
    PRESS_UNFINISHED,  // the compressed data stopped before its end
    PRESS_BAD_DATA,    // data past the end of the stream, or a trailer that counts otherwise
};

struct PressStream {
    z_stream z{};
    bool compressing = false;
    bool packed = true;  // the length trailer of `compress`
    bool ended = false;  // inflate reached the end of the stream
    uint32_t input = 0;     // bytes compressed, modulo 2^32 as the trailer counts them
    uint32_t produced = 0;  // bytes inflated, likewise
    uint8_t held[4] = {};
    uint32_t held_count = 0;
};

bool press_open(PressStream& s, bool compressing, bool packed);
PressResult press_write(PressStream& s, const uint8_t* bytes, uint32_t n, const PressSink& sink);
PressResult press_finish(PressStream& s, const PressSink& sink);
void press_close(PressStream& s);
