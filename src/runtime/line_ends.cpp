#include "runtime/line_ends.h"

uint32_t normalize_line_ends_part(uint8_t* b, uint32_t length, bool more, uint32_t& used) {
    uint32_t out = 0;
    uint32_t i = 0;
    for (; i < length; i++) {
        const uint8_t c = b[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 == length && more) break;
            const uint8_t other = c == '\r' ? '\n' : '\r';
            if (i + 1 < length && b[i + 1] == other) i++;
            b[out++] = '\n';
        } else {
            b[out++] = c;
        }
    }
    used = i;
    return out;
}

uint32_t normalize_line_ends(uint8_t* b, uint32_t length) {
    uint32_t used;
    const uint32_t out = normalize_line_ends_part(b, length, false, used);
    b[out] = 0;
    return out;
}
