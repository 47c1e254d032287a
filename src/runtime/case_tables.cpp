// Case folding of ASCII letters only; bytes from 0x80 keep their case, as
// text is 8-bit in the system's own code page.
#include "runtime/symbols.h"

namespace {

constexpr std::array<uint8_t, 256> make_table(uint8_t from, uint8_t to) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) t[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 26; i++) t[from + i] = static_cast<uint8_t>(to + i);
    return t;
}

}  // namespace

const std::array<uint8_t, 256> lower_case_table = make_table('A', 'a');
const std::array<uint8_t, 256> upper_case_table = make_table('a', 'A');
