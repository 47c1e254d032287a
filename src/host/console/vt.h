// The VT interpreter: console output bytes become screen operations. It knows
// BS, TAB, LF, FF, CR and the sequences ESC [ n A B C D H f J K @ P n ~; any
// other sequence is written out as characters. Under UTF-8 the bytes of one
// sequence become one character, held until the sequence is whole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/console/screen_ops.h"

enum VtMode : uint8_t { VT_PLAIN = 0, VT_ESCAPE = 1, VT_SEQUENCE = 2, VT_REPLAY = 3 };

struct VtState {
    VtMode mode = VT_PLAIN;
    int32_t first = -1;   // the parameters; -1 when absent
    int32_t second = -1;
    bool in_second = false;
    uint8_t sequence[32];  // the bytes of the sequence so far
    uint32_t length = 0;
    bool utf8 = false;
    uint8_t held[4];       // a UTF-8 character's bytes so far
    uint32_t held_length = 0;
};

// What the interpreter asks of the console around it.
struct VtHooks {
    int32_t (*tab_size)();                        // above 0
    void (*reply)(const char* bytes, size_t n);   // device status replies, as typed input
    void (*line_feed)();                          // before each LF moves the cursor
    bool (*line_feed_returns)();                  // whether LF also goes to column 0
};

void vt_output(VtState& vt, const ScreenOps& ops, const VtHooks& hooks, uint8_t c);
