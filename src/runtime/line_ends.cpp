#include "runtime/line_ends.h"

#include <cstring>

uint32_t normalize_line_ends_part(uint8_t* b, uint32_t length, bool more, uint32_t& used) {
    // Text before the first CR stays as it is, but for a LF just before that
    // CR (the pair is one line end), or a LF that ends the bytes when more
    // is to come: the scan starts there, so text without CR is only searched.
    const void* cr = std::memchr(b, '\r', length);
    uint32_t i = cr ? static_cast<uint32_t>(static_cast<const uint8_t*>(cr) - b) : length;
    if (i > 0 && b[i - 1] == '\n' && (cr || more)) i--;
    uint32_t out = i;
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
