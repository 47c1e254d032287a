#include "runtime/line_ends.h"


uint32_t normalize_line_ends(uint8_t* b, uint32_t length) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < length; i++) {
        const uint8_t c = b[i];
        if (c == '\r' || c == '\n') {
            const uint8_t other = c == '\r' ? '\n' : '\r';
            if (i + 1 < length && b[i + 1] == other) i++;
            b[out++] = '\n';
        } else {
            b[out++] = c;
        }
    }
    b[out] = 0;
    return out;
}
